#include "Veltrin/app/FolderPanel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <optional>
#include <string>

#include "Eventually.h"
#include "PanelSupport.h"
#include "TestSupport.h"
#include "Veltrin/engine/QueueModel.h"
#include "VeltrinCore/queue/SaveSession.h"
#include "VeltrinCore/wording/PanelWording.h"

#include <sys/stat.h>
#include <unistd.h>

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const std::string temporaryReason =
    SaveSession::Question{SaveSession::Question::Kind::temporary, {}}.message(1, true);

using test::listed;
using Folders = test::PanelHome;

// The reason for the question is a label inside the panel, whole, where a screen reader hears
// it; the title stays short, since window managers cut titles to one line.
TEST(FolderPanel, SaysWhyItAsksInsideThePanel) {
    Folders folders;
    FolderPanel panel({temporaryReason, "Save Here", std::nullopt});
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.message()->text().toStdString(), temporaryReason);
    EXPECT_TRUE(panel.message()->isVisible());
    EXPECT_TRUE(panel.message()->wordWrap());
    EXPECT_LT(panel.windowTitle().size(), 40);
    auto* label = QAccessible::queryAccessibleInterface(panel.message());
    EXPECT_EQ(label->role(), QAccessible::StaticText);
    EXPECT_EQ(label->text(QAccessible::Name).toStdString(), temporaryReason);
    EXPECT_EQ(panel.saveHere()->text(), "Save Here");
}

// A request without a start folder (an original in a folder the system empties) starts in the
// user's Pictures, else Documents, else home; a start folder that is gone starts at home.
TEST(FolderPanel, StartsInTheOriginalsFolderOrTheUsersOwn) {
    Folders folders;
    const auto home = folders.root.path();
    const auto startsIn = [](const std::optional<fs::path>& start) {
        FolderPanel panel({"Save.", "Save Here", start});
        EXPECT_TRUE(test::settled(panel));
        EXPECT_TRUE(panel.note()->isHidden()) << panel.note()->text().toStdString();
        return panel.folder();
    };
    EXPECT_EQ(startsIn(std::nullopt), home);
    fs::create_directory(home / "Documents");
    EXPECT_EQ(startsIn(std::nullopt), home / "Documents");
    fs::create_directory(home / "Pictures");
    EXPECT_EQ(startsIn(std::nullopt), home / "Pictures");
    fs::create_directory(home / "original");
    EXPECT_EQ(startsIn(home / "original"), home / "original");
    EXPECT_EQ(startsIn(home / "gone"), home);
    testing::writeFile(home / "file", "x");
    EXPECT_EQ(startsIn(home / "file"), home);
}

// The list shows the folders in the folder open now, as people sort them, without files or
// hidden folders; Return opens the folder picked or typed and never saves; "Save Here" answers
// the folder open now, and a typed path that is no folder is answered with a sentence.
TEST(FolderPanel, OpensFoldersByListOrPathAndSavesOnlyWhereItIs) {
    Folders folders;
    const auto home = folders.root.path();
    for (const auto* name : {"photo 10", "Photo 2", "a", ".hidden", "saved"})
        fs::create_directories(home / "start" / name);
    testing::writeFile(home / "start" / "file.png", "x");
    FolderPanel panel({"Save.", "Save Here", home / "start"});
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(listed(panel), QStringList({"a", "Photo 2", "photo 10", "saved"}));

    panel.entries()->setCurrentItem(panel.entries()->topLevelItem(3));
    QTest::keyClick(panel.entries(), Qt::Key_Return);
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.folder(), home / "start" / "saved");
    EXPECT_TRUE(panel.isVisible()) << "Return on a folder opens it and saves nowhere";
    EXPECT_TRUE(listed(panel).isEmpty());

    panel.path()->setText("../nowhere");
    panel.saveHere()->click();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.folder(), home / "start" / "saved");
    EXPECT_EQ(panel.note()->text(), FolderPanel::noSuchFolder);
    EXPECT_FALSE(panel.note()->isHidden());

    panel.path()->setText("../saved/");
    panel.saveHere()->click();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.folder(), home / "start" / "saved");
}

// A path typed and Return, by keys alone: a folder there is the answer; a path to nothing or to
// a file is said so, and the panel stays where it was.
TEST(FolderPanel, ReturnInATypedPathSavesThereOrSaysWhyNot) {
    Folders folders;
    const auto start = folders.root / "start";
    fs::create_directories(start / "inner");
    fs::create_directories(folders.root / "target");
    testing::writeFile(folders.root / "photo.png", "x");
    const struct {
        const char* name;
        std::string typed;
        std::optional<fs::path> saves;  // nothing: the panel stays and says `note`
        std::string note;
    } cases[] = {
        {"a folder by its whole path", (folders.root / "target").string(), folders.root / "target",
         ""},
        {"a folder from the one open", "../target", folders.root / "target", ""},
        {"a path to nothing", "../nowhere", std::nullopt, FolderPanel::noSuchFolder},
        {"a file", "../photo.png", std::nullopt,
         std::string("photo.png: ") + FolderPanel::notAFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FolderPanel panel({"Save.", "Save Here", start});
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        ASSERT_TRUE(test::settled(panel));
        QTest::keyClick(panel.saveHere(), Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(panel.path()->hasFocus());
        QTest::keyClicks(panel.path(), QString::fromStdString(c.typed));
        QTest::keyClick(panel.path(), Qt::Key_Return);
        ASSERT_TRUE(testing::eventually([&] {
            return !panel.isReading() &&
                   (!panel.isVisible() || !panel.note()->isHidden() || panel.folder() != start);
        }));
        if (c.saves) {
            EXPECT_EQ(panel.result(), QDialog::Accepted);
            EXPECT_EQ(panel.folder(), *c.saves);
            continue;
        }
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.folder(), start);
        EXPECT_EQ(panel.note()->text().toStdString(), c.note);
    }
}

// Return as the panel opens, before any folder is picked, saves in the folder open now.
TEST(FolderPanel, ReturnAtOnceSavesHere) {
    Folders folders;
    fs::create_directories(folders.root / "start" / "inner");
    FolderPanel panel({"Save.", "Save Here", folders.root / "start"});
    panel.show();
    ASSERT_TRUE(testing::eventually([&] { return panel.saveHere()->hasFocus(); }));
    QTest::keyClick(panel.saveHere(), Qt::Key_Return);
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.folder(), folders.root / "start");
}

// Tab on its way through the list picks nothing there: Save Here still saves in the folder shown,
// from the list and past it. An arrow key or a name typed in the list picks a folder.
TEST(FolderPanel, ReachingTheListPicksNothingUntilTheUserPicks) {
    Folders folders;
    const auto start = folders.root / "start";
    for (const auto* name : {"big", "small"})
        fs::create_directories(start / name);
    FolderPanel panel({"Save.", "Save Here", start});
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    ASSERT_TRUE(test::settled(panel));
    panel.places()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(panel.places(), Qt::Key_Tab);
    ASSERT_TRUE(panel.entries()->hasFocus());
    EXPECT_TRUE(panel.entries()->selectedItems().isEmpty());
    EXPECT_EQ(panel.saveHere()->text(), "Save Here");
    QTest::keyClick(panel.entries(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(panel.entries()->hasFocus()) << "back into the list by Shift+Tab";
    EXPECT_EQ(panel.saveHere()->text(), "Save Here");

    QTest::keyClicks(panel.entries(), "s");
    EXPECT_EQ(panel.saveHere()->text(), "Save in \u201csmall\u201d");
    QTest::keyClick(panel.entries(), Qt::Key_Up);
    EXPECT_EQ(panel.saveHere()->text(), "Save in \u201cbig\u201d");
}

TEST(FolderPanel, MakesANewFolderAndOpensIt) {
    Folders folders;
    const auto home = folders.root.path();
    FolderPanel panel({"Save.", "Save Here", home});
    ASSERT_TRUE(test::settled(panel));
    for (const auto* bad : {"", "..", "a/b"}) {
        SCOPED_TRACE(bad);
        panel.makeFolder(bad);
        EXPECT_EQ(panel.folder(), home);
        EXPECT_EQ(panel.note()->text(), FolderPanel::notMade);
    }
    panel.makeFolder(" Copies ");
    ASSERT_TRUE(test::settled(panel));
    EXPECT_TRUE(fs::is_directory(home / "Copies"));
    EXPECT_EQ(panel.folder(), home / "Copies");
    EXPECT_TRUE(panel.note()->isHidden());
}

// access(2) answers for the real user, and root may write anywhere: as root, the test takes
// nobody's part for it, so that a folder without write permission is one the user cannot write
// in, as it is for anyone else.
struct AsAUser {
    const uid_t real = getuid();
    AsAUser() {
        if (real == 0) {
            EXPECT_EQ(setresuid(65534, 0, 0), 0);
        }
    }
    ~AsAUser() {
        if (real == 0) {
            EXPECT_EQ(setresuid(0, 0, 0), 0);
        }
    }
};

// A folder the user cannot write in is said inside the panel as soon as it shows, and Save Here
// there keeps the panel open and says it again; a folder the user can write in is answered.
TEST(FolderPanel, AFolderItCannotWriteInIsSaidAndNeverAnswered) {
    Folders folders;
    const auto home = folders.root.path();
    fs::create_directories(home / "locked" / "inner");
    fs::create_directory(home / "open");
    fs::permissions(home, fs::perms(0755));
    fs::permissions(home / "locked", fs::perms(0555));
    fs::permissions(home / "open", fs::perms(0777));
    AsAUser user;
    FolderPanel panel({"Save.", "Save Here", home / "locked"});
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_FALSE(panel.folderWritable());
    EXPECT_TRUE(panel.note()->isVisible());
    EXPECT_EQ(panel.note()->text(), PanelWording::folderNotWritable);
    panel.note()->hide();
    panel.saveHere()->click();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_NE(panel.result(), QDialog::Accepted);
    EXPECT_TRUE(panel.note()->isVisible()) << "said again";
    EXPECT_EQ(panel.note()->text(), PanelWording::folderNotWritable);

    panel.path()->setText("../open");
    panel.saveHere()->click();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.folder(), home / "open");
    fs::permissions(home / "locked", fs::perms(0755));
}

// The note beside Save Here speaks of the folder it saves in: a folder picked, or a path typed,
// in a folder the user cannot write in silences it, and with nothing picked it is said again.
TEST(FolderPanel, TheNoteOfAFolderItCannotWriteInGoesWhileAnotherIsPicked) {
    Folders folders;
    const auto home = folders.root.path();
    fs::create_directories(home / "Camera" / "trip");
    fs::permissions(home, fs::perms(0755));
    fs::permissions(home / "Camera" / "trip", fs::perms(0777));
    fs::permissions(home / "Camera", fs::perms(0555));
    AsAUser user;
    FolderPanel panel({"Save.", "Save Here", home / "Camera"});
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_TRUE(panel.note()->isVisible());
    panel.entries()->setCurrentItem(panel.entries()->topLevelItem(0));
    EXPECT_EQ(panel.saveHere()->text(), "Save in \u201ctrip\u201d");
    EXPECT_FALSE(panel.note()->isVisible());
    panel.entries()->clearSelection();
    EXPECT_EQ(panel.saveHere()->text(), "Save Here");
    EXPECT_TRUE(panel.note()->isVisible());
    EXPECT_EQ(panel.note()->text(), PanelWording::folderNotWritable);
    panel.path()->setText("trip");
    EXPECT_FALSE(panel.note()->isVisible());
    fs::permissions(home / "Camera", fs::perms(0755));
}

// A folder picked in the list is where Save Here saves, and the prompt says so, the path box
// showing it; a path typed after it, even the folder's own, is where Save Here saves instead,
// until a folder is picked again.
TEST(FolderPanel, SavesWhereTheUserActedLast) {
    Folders folders;
    const auto start = folders.root / "start";
    for (const auto* name : {"a", "b"})
        fs::create_directories(start / name);
    const auto type = [](FolderPanel& panel, const QString& text) {
        panel.path()->selectAll();
        QTest::keyClicks(panel.path(), text);
    };
    const auto pick = [](FolderPanel& panel, int row) {
        auto* list = panel.entries();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(row)).center());
    };
    const struct {
        const char* name;
        std::function<void(FolderPanel&)> acts;
        const char* prompt;
        const char* saves;  // nothing: no folder, and the panel stays
    } cases[] = {
        {"a pick", [&](FolderPanel& panel) { pick(panel, 1); }, "Save in \u201cb\u201d", "b"},
        {"a path typed after a pick",
         [&](FolderPanel& panel) {
             pick(panel, 1);
             type(panel, "a");
         },
         "Save Here", "a"},
        {"the folder's own path typed after a pick",
         [&](FolderPanel& panel) {
             pick(panel, 1);
             type(panel, QString::fromStdString(start.string()));
         },
         "Save Here", ""},
        {"a pick after a path to nowhere",
         [&](FolderPanel& panel) {
             type(panel, "../nowhere");
             pick(panel, 1);
         },
         "Save in \u201cb\u201d", "b"},
        {"the same pick again after a path to nowhere",
         [&](FolderPanel& panel) {
             pick(panel, 1);
             type(panel, "../nowhere");
             pick(panel, 1);
         },
         "Save in \u201cb\u201d", "b"},
        {"a path to nowhere after a pick",
         [&](FolderPanel& panel) {
             pick(panel, 1);
             type(panel, "../nowhere");
         },
         "Save Here", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FolderPanel panel({"Save.", "Save Here", start});
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        ASSERT_TRUE(test::settled(panel));
        EXPECT_EQ(panel.saveHere()->text(), "Save Here");
        c.acts(panel);
        EXPECT_EQ(panel.saveHere()->text().toStdString(), c.prompt);
        if (QString(c.prompt) != "Save Here") {
            EXPECT_EQ(panel.path()->text().toStdString(), (start / c.saves).string());
            auto* button = QAccessible::queryAccessibleInterface(panel.saveHere());
            EXPECT_EQ(button->text(QAccessible::Name).toStdString(), c.prompt);
        }
        panel.saveHere()->click();
        ASSERT_TRUE(test::settled(panel));
        if (c.saves == nullptr) {
            EXPECT_NE(panel.result(), QDialog::Accepted);
            EXPECT_EQ(panel.note()->text(), FolderPanel::noSuchFolder);
            continue;
        }
        EXPECT_EQ(panel.result(), QDialog::Accepted);
        EXPECT_EQ(panel.folder(), *c.saves ? start / c.saves : start);
    }
}

}  // namespace
}  // namespace veltrin
