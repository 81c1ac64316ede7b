#include "Veltrin/app/BrowsePanel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <memory>

#include "Eventually.h"
#include "PanelSupport.h"
#include "TestSupport.h"
#include "Veltrin/app/FolderPanel.h"
#include "Veltrin/app/OpenPanel.h"
#include "Veltrin/engine/QueueModel.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// Every object of the accessibility tree under `node` that a screen reader can reach, or the
// first place where a parent counts a child it cannot give.
int walk(QAccessibleInterface* node, QStringList& holes, const QString& where = "panel") {
    int reached = 1;
    for (int index = 0; index < node->childCount(); ++index) {
        auto* child = node->child(index);
        if (child == nullptr) {
            holes << where + " child " + QString::number(index);
            continue;
        }
        reached += walk(child, holes, where + "/" + child->text(QAccessible::Name));
    }
    return reached;
}

// Qt's complaints while a test runs, such as "QAccessibleTable::child: Invalid index".
struct Complaints {
    static inline QStringList heard;
    QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { heard << text; });
    Complaints() { heard.clear(); }
    ~Complaints() { qInstallMessageHandler(before); }
};

std::unique_ptr<BrowsePanel> panelOf(bool opensFiles, const fs::path& folder) {
    if (opensFiles)
        return std::make_unique<OpenPanel>(QueueModel::openFilesRequest(), folder);
    return std::make_unique<FolderPanel>(SaveFolderRequest{"Save.", "Save Here", folder});
}

// A screen reader walks either panel whole: every child an object counts is there to be read,
// in an empty folder as in a full one, each entry heard by its name and told a folder or a file.
TEST(BrowsePanel, EitherPanelIsWalkedWholeAndEachEntryHeardByName) {
    test::PanelHome home;
    fs::create_directory(home.root / "empty");
    for (int i = 0; i < 30; ++i) {
        fs::create_directories(home.root / "full" / ("folder " + std::to_string(i)));
        testing::writeFile(home.root / "full" / ("photo " + std::to_string(i) + ".jpg"), "x");
    }
    for (const bool opensFiles : {false, true}) {
        for (const auto* start : {"empty", "full"}) {
            SCOPED_TRACE(std::string(opensFiles ? "Open panel in " : "folder panel in ") + start);
            Complaints complaints;
            const auto panel = panelOf(opensFiles, home.root / start);
            panel->show();
            QStringList holes;
            const int reached = walk(QAccessible::queryAccessibleInterface(panel.get()), holes);
            EXPECT_TRUE(holes.isEmpty()) << holes.join("; ").toStdString();
            EXPECT_TRUE(complaints.heard.filter("QAccessible").isEmpty())
                << complaints.heard.join("\n").toStdString();
            EXPECT_GT(reached, 10);
            auto* list = QAccessible::queryAccessibleInterface(panel->entries());
            EXPECT_EQ(list->text(QAccessible::Name),
                      QString(opensFiles ? "Files in " : "Folders in ") + start);
            ASSERT_EQ(list->childCount(), panel->entries()->count());
            EXPECT_EQ(list->childCount(), std::string(start) == "empty" ? 0 : opensFiles ? 60 : 30);
            for (int index = 0; index < list->childCount(); ++index) {
                auto* entry = list->child(index);
                const auto name = entry->text(QAccessible::Name);
                EXPECT_EQ(name, panel->entries()->item(index)->text());
                EXPECT_EQ(entry->text(QAccessible::Description),
                          name.startsWith("folder") ? "Folder" : "File");
            }
        }
    }
}

// The keyboard goes everywhere: Backspace in the list and Alt+Up go up, Alt+Home goes home,
// "/" or "~" typed in the list start a path, a path followed is replaced by the next one typed,
// Ctrl+L takes the path whole, Down in the path goes
// back to the list with an entry picked, and Return there opens the folder picked.
TEST(BrowsePanel, KeysOpenFoldersAndMoveBetweenPathAndList) {
    test::PanelHome home;
    const auto inner = home.root / "a" / "b";
    fs::create_directories(inner / "c");
    for (const bool opensFiles : {false, true}) {
        SCOPED_TRACE(opensFiles ? "Open panel" : "folder panel");
        const auto panel = panelOf(opensFiles, inner);
        panel->show();
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        auto* list = panel->entries();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Backspace);
        EXPECT_EQ(panel->folder(), home.root / "a");
        QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
        EXPECT_EQ(panel->folder(), home.root.path());
        panel->openFolder(inner);
        QTest::keyClick(list, Qt::Key_Home, Qt::AltModifier);
        EXPECT_EQ(panel->folder(), home.root.path());

        for (const auto* start : {"/", "~"}) {
            list->setFocus();
            QTest::keyClicks(list, start);
            EXPECT_TRUE(panel->path()->hasFocus());
            EXPECT_EQ(panel->path()->text(), start);
        }
        QTest::keyClicks(panel->path(), "/a/b");
        QTest::keyClick(panel->path(), Qt::Key_Return);
        EXPECT_EQ(panel->folder(), inner);
        QTest::keyClicks(panel->path(), "~/a");
        QTest::keyClick(panel->path(), Qt::Key_Return);
        EXPECT_EQ(panel->folder(), home.root / "a") << "the path typed next replaced the last";
        panel->openFolder(inner);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(panel->path()->hasFocus());
        EXPECT_EQ(panel->path()->selectedText(), panel->path()->text());

        QTest::keyClick(panel->path(), Qt::Key_Down);
        EXPECT_TRUE(list->hasFocus());
        ASSERT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->selectedItems().front()->text(), "c");
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(panel->folder(), inner / "c");
        EXPECT_TRUE(panel->isVisible());
    }
}

}  // namespace
}  // namespace veltrin
