#include "Veltrin/app/FilePanels.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "Eventually.h"
#include "Veltrin/engine/QueueModel.h"

namespace veltrin {
namespace {

QStringList shownNames(QFileDialog& dialog) {
    QStringList names;
    const auto* view = dialog.findChild<QAbstractItemView*>("listView");
    if (view == nullptr)
        return names;
    const auto* model = view->model();
    const auto root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
        names << model->index(row, 0, root).data().toString();
    names.sort();
    return names;
}

TEST(FilePanels, OpenPanelMatchesEveryCaseUnderOneShortTitle) {
    QTemporaryDir folder;
    for (const auto* name : {"a.PNG", "b.png", "c.Jpg", "d.txt", "e.pdf"})
        QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    FilePanels::prepareOpenPanel(dialog, {"Add files.", "Add", {"png", "jpg", "pdf"}});
    dialog.setDirectory(folder.path());
    dialog.show();

    ASSERT_TRUE(testing::eventually([&] {
        return shownNames(dialog) == QStringList({"a.PNG", "b.png", "c.Jpg", "e.pdf"});
    }));
    const auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 1);
    EXPECT_EQ(types->itemText(0), "Images, PDFs and videos");
}

}  // namespace
}  // namespace veltrin
