#include "Veltrin/app/FilePanels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Eventually.h"
#include "PanelSupport.h"
#include "Veltrin/app/FolderPanel.h"
#include "Veltrin/engine/QueueModel.h"

namespace veltrin {
namespace {

// A panel opened from a sheet over the window belongs over that sheet, and once it is
// cancelled the sheet is active again with the focus on the button that opened the panel, so
// Tab and Escape work at once; the window hidden under the sheet is not made active.
TEST(FilePanels, ACancelledPanelGivesTheFocusBackToTheButtonThatOpenedIt) {
    test::PanelHome folders;
    QWidget window;
    window.resize(600, 400);
    window.show();
    QDialog sheet(&window);
    sheet.setModal(true);
    auto* save = new QPushButton("Save", &sheet);
    new QPushButton("Done", &sheet);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    save->setFocus();

    QWidget* panelParent = nullptr;
    QTimer::singleShot(0, [&] {
        auto* panel = dynamic_cast<FolderPanel*>(QApplication::activeModalWidget());
        ASSERT_TRUE(panel);
        panelParent = panel->parentWidget();
        panel->reject();
    });
    EXPECT_FALSE(FilePanels::chooseFolder({"Save where?", "Save Here", std::nullopt}, &window));
    EXPECT_EQ(panelParent, &sheet);
    ASSERT_TRUE(testing::eventually([&] { return sheet.isActiveWindow(); }));
    EXPECT_EQ(QApplication::focusWidget(), save);
}

}  // namespace
}  // namespace veltrin
