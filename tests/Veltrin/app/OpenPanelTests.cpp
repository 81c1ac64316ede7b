#include "Veltrin/app/OpenPanel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "Eventually.h"
#include "PanelSupport.h"
#include "TestSupport.h"
#include "Veltrin/app/FilePanels.h"
#include "Veltrin/engine/QueueModel.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

using test::listed;

// A home with a folder of photos: folders, files of every type Veltrin adds in any case, and
// files it does not add.
struct Photos : test::PanelHome {
    fs::path folder = root / "photos";

    Photos() {
        for (const auto* name : {"trip", "2024", ".cache"})
            fs::create_directories(folder / name);
        for (const auto* name :
             {"photo 10.png", "photo 2.PNG", "Photo 1.jpg", "scan.JPEG", "a.webp", "b.avif",
              "c.HEIC", "d.heif", "doc.pdf", "clip.MOV", "e.m4v", "f.mp4", "notes.txt", "png",
              ".hidden.png", "archive.png.zip"})
            testing::writeFile(folder / name, "x");
        mkfifo((folder / "pipe.png").c_str(), 0600);
    }
};

std::vector<fs::path> in(const fs::path& folder, std::initializer_list<const char*> names) {
    std::vector<fs::path> paths;
    for (const auto* name : names)
        paths.push_back(folder / name);
    return paths;
}

QTreeWidgetItem* item(const OpenPanel& panel, const QString& name) {
    const auto found = panel.entries()->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
}

void click(const OpenPanel& panel, const QString& name, Qt::KeyboardModifiers keys = {}) {
    auto* list = panel.entries();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, keys,
                      list->visualItemRect(item(panel, name)).center());
}

// The message is a label inside the panel, where it is read whole and heard; the list holds
// the folders, then every file of the types Veltrin adds whatever the case of its extension,
// as people sort names, and nothing else: no hidden entry, no pipe (which is never opened).
TEST(OpenPanel, SaysWhatItAddsAndListsOnlyThoseFiles) {
    Photos photos;
    const auto request = QueueModel::openFilesRequest();
    OpenPanel panel(request, photos.folder);
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.message()->text().toStdString(), request.message);
    EXPECT_TRUE(panel.message()->isVisible());
    EXPECT_EQ(panel.windowTitle(), "Add Files");
    EXPECT_EQ(panel.prompt()->text(), "Add");
    EXPECT_EQ(listed(panel), QStringList({"2024", "trip", "a.webp", "b.avif", "c.HEIC", "clip.MOV",
                                          "d.heif", "doc.pdf", "e.m4v", "f.mp4", "Photo 1.jpg",
                                          "photo 2.PNG", "photo 10.png", "scan.JPEG"}));
    EXPECT_EQ(panel.entries()->accessibleName(), "Files in photos");
    EXPECT_TRUE(panel.note()->isHidden());

    // A folder with nothing to add, or only folders, says so.
    panel.openFolder(photos.folder / "trip");
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.note()->text(), OpenPanel::noFiles);
    EXPECT_TRUE(panel.note()->isVisible());
    panel.openFolder(photos.folder.parent_path());
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(listed(panel), QStringList({"photos"}));
    EXPECT_TRUE(panel.note()->isVisible());
    panel.openFolder(photos.folder);
    ASSERT_TRUE(test::settled(panel));
    EXPECT_TRUE(panel.note()->isHidden());
}

// Several files may be chosen; Add passes them in the list's order, whatever the order they
// were picked in. Folders open and are never chosen: with only a folder picked Add waits, and
// Ctrl+A picks every file and no folder.
TEST(OpenPanel, AddsTheFilesChosenInTheListsOrder) {
    Photos photos;
    OpenPanel panel(QueueModel::openFilesRequest(), photos.folder);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_TRUE(test::settled(panel));
    EXPECT_TRUE(item(panel, "2024")->isSelected()) << "the first entry is picked as it opens";
    EXPECT_FALSE(panel.prompt()->isEnabled());

    QTest::keyClick(panel.entries(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(item(panel, "trip")->isSelected());
    EXPECT_TRUE(item(panel, "a.webp")->isSelected());
    EXPECT_TRUE(item(panel, "scan.JPEG")->isSelected());
    EXPECT_TRUE(panel.prompt()->isEnabled());

    click(panel, "photo 10.png");
    click(panel, "doc.pdf", Qt::ControlModifier);
    click(panel, "photo 2.PNG", Qt::ControlModifier);
    click(panel, "trip", Qt::ControlModifier);
    panel.prompt()->click();
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.files(), in(photos.folder, {"doc.pdf", "photo 2.PNG", "photo 10.png"}));
}

// Ctrl+A in a folder of thousands of files picks them all at once: one change of the selection,
// one range from the first file to the last, no folder; Add passes them in the list's order.
TEST(OpenPanel, CtrlAChoosesThousandsOfFilesInOneRange) {
    test::PanelHome home;
    const auto folder = home.root / "scans";
    for (const auto* name : {"a", "b"})
        fs::create_directories(folder / name);
    constexpr int files = 2000;
    for (int n = 0; n < files; ++n)
        testing::writeFile(folder / ("scan " + std::to_string(n) + ".png"), "x");
    OpenPanel panel(QueueModel::openFilesRequest(), folder);
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    ASSERT_EQ(panel.entries()->topLevelItemCount(), files + 2);

    QSignalSpy changes(panel.entries(), &QTreeWidget::itemSelectionChanged);
    QTest::keyClick(panel.entries(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(changes.count(), 1);
    const auto selection = panel.entries()->selectionModel()->selection();
    ASSERT_EQ(selection.size(), 1);
    EXPECT_EQ(selection.front().top(), 2);
    EXPECT_EQ(selection.front().bottom(), files + 1);
    EXPECT_TRUE(panel.prompt()->isEnabled());
    panel.prompt()->click();
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    ASSERT_EQ(panel.files().size(), std::size_t(files));
    EXPECT_EQ(panel.files().front(), folder / "scan 0.png");
    EXPECT_EQ(panel.files().back(), folder / ("scan " + std::to_string(files - 1) + ".png"));
}

// Return and a double-click open a folder and add a file; Backspace goes back up.
TEST(OpenPanel, ReturnOpensFoldersAndAddsFiles) {
    Photos photos;
    testing::writeFile(photos.folder / "trip" / "beach.jpg", "x");
    OpenPanel panel(QueueModel::openFilesRequest(), photos.folder);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_TRUE(test::settled(panel));
    panel.entries()->setCurrentItem(item(panel, "trip"));
    QTest::keyClick(panel.entries(), Qt::Key_Return);
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.folder(), photos.folder / "trip");
    EXPECT_TRUE(panel.isVisible());
    QTest::keyClick(panel.entries(), Qt::Key_Backspace);
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.folder(), photos.folder);

    // A double-click as the system delivers it: a click, then the second press.
    const auto doc = panel.entries()->visualItemRect(item(panel, "doc.pdf")).center();
    QTest::mouseClick(panel.entries()->viewport(), Qt::LeftButton, {}, doc);
    QTest::mouseDClick(panel.entries()->viewport(), Qt::LeftButton, {}, doc);
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.files(), in(photos.folder, {"doc.pdf"}));

    OpenPanel again(QueueModel::openFilesRequest(), photos.folder / "trip");
    again.show();
    ASSERT_TRUE(test::settled(again));
    QTest::keyClick(again.entries(), Qt::Key_Return);
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(again.files(), in(photos.folder / "trip", {"beach.jpg"}));
}

// What the user acted on last is what the panel acts on: a pick in the list after a path typed
// acts on the list, and shows its path in the path box; a path typed after a pick is what Add
// and Return in the path take; a double-click or Return on a file in the list adds it whatever
// was typed.
TEST(OpenPanel, ActsOnWhatTheUserActedOnLast) {
    Photos photos;
    enum Act { type, pick, doubleClick, endThenReturnInList, add, returnInPath };
    const struct {
        const char* name;
        std::vector<std::pair<Act, const char*>> acts;
        const char* added;  // nothing: the panel stays, with `note` or none
        const char* note = nullptr;
    } cases[] = {
        {"a double-click after a path to nowhere",
         {{type, "/nowhere/x.jpg"}, {doubleClick, "doc.pdf"}},
         "doc.pdf"},
        {"Return in the list after a path to nowhere",
         {{type, "/nowhere/x.jpg"}, {endThenReturnInList, ""}},
         "scan.JPEG"},
        {"Add after a pick after a path to nowhere",
         {{type, "/nowhere/x.jpg"}, {pick, "doc.pdf"}, {add, ""}},
         "doc.pdf"},
        {"Add after a pick after a folder typed",
         {{type, "trip"}, {pick, "doc.pdf"}, {add, ""}},
         "doc.pdf"},
        {"Add after a folder picked after a path typed",
         {{type, "/nowhere/x.jpg"}, {pick, "trip"}, {add, ""}},
         nullptr},
        {"Add after a path typed after a pick",
         {{pick, "doc.pdf"}, {type, "a.webp"}, {add, ""}},
         "a.webp"},
        {"Return in the path after a pick",
         {{pick, "doc.pdf"}, {type, "/nowhere/x.jpg"}, {returnInPath, ""}},
         nullptr,
         OpenPanel::nothingThere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPanel panel(QueueModel::openFilesRequest(), photos.folder);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        ASSERT_TRUE(test::settled(panel));
        for (const auto& [act, text] : c.acts) {
            auto* list = panel.entries();
            switch (act) {
                case type:
                    panel.path()->setFocus();
                    panel.path()->selectAll();
                    QTest::keyClicks(panel.path(), text);
                    break;
                case pick:
                    click(panel, text);
                    EXPECT_EQ(panel.path()->text().toStdString(), (photos.folder / text).string());
                    break;
                case doubleClick: {
                    const auto at = list->visualItemRect(item(panel, text)).center();
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
                    break;
                }
                case endThenReturnInList:
                    list->setFocus();
                    QTest::keyClick(list, Qt::Key_End);
                    QTest::keyClick(list, Qt::Key_Return);
                    break;
                case add:
                    panel.prompt()->click();
                    break;
                case returnInPath:
                    QTest::keyClick(panel.path(), Qt::Key_Return);
                    break;
            }
        }
        ASSERT_TRUE(test::settled(panel));
        if (c.added) {
            EXPECT_EQ(panel.result(), QDialog::Accepted) << panel.note()->text().toStdString();
            EXPECT_EQ(panel.files(), std::vector<fs::path>{photos.folder / c.added});
            continue;
        }
        EXPECT_NE(panel.result(), QDialog::Accepted);
        EXPECT_TRUE(panel.files().empty());
        if (c.note)
            EXPECT_EQ(panel.note()->text(), c.note);
        else
            EXPECT_TRUE(panel.note()->isHidden()) << panel.note()->text().toStdString();
    }
}

// A typed path is opened when it is a folder and added when it is a file Veltrin adds; any
// other path is answered with a sentence in the panel, which stays.
TEST(OpenPanel, TakesATypedPathOrSaysWhyNot) {
    Photos photos;
    const struct {
        const char* typed;
        const char* note;  // nothing: the file is added
    } cases[] = {
        {"photo 2.PNG", nullptr},
        {"~/photos/trip/../Photo 1.jpg", nullptr},
        {"notes.txt", "notes.txt: not a file Veltrin can compress."},
        {"pipe.png", "pipe.png: not a file Veltrin can compress."},
        {"nowhere.png", OpenPanel::nothingThere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        OpenPanel panel(QueueModel::openFilesRequest(), photos.folder);
        panel.show();
        ASSERT_TRUE(test::settled(panel));
        panel.path()->setText(c.typed);
        QTest::keyClick(panel.path(), Qt::Key_Return);
        ASSERT_TRUE(test::settled(panel));
        if (c.note == nullptr) {
            EXPECT_EQ(panel.result(), QDialog::Accepted);
            ASSERT_EQ(panel.files().size(), 1u);
            EXPECT_EQ(fs::canonical(panel.files().front()),
                      fs::canonical(photos.root.path() / "photos" / fs::path(c.typed).filename()));
        } else {
            EXPECT_TRUE(panel.isVisible());
            EXPECT_EQ(panel.note()->text(), c.note);
            EXPECT_TRUE(panel.files().empty());
        }
    }

    OpenPanel panel(QueueModel::openFilesRequest(), photos.folder);
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    panel.path()->setText("trip");
    EXPECT_TRUE(panel.prompt()->isEnabled()) << "a path typed is something to follow";
    panel.prompt()->click();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.folder(), photos.folder / "trip");
    EXPECT_TRUE(panel.isVisible());
}

// Cancelling adds nothing; the panel opens again in the folder files were last added from.
TEST(OpenPanel, CancelAddsNothingAndTheNextPanelOpensWhereTheLastAdded) {
    Photos photos;
    const auto whenShown = [](std::function<void(OpenPanel&)> act) {
        QTimer::singleShot(0, [act] {
            ASSERT_TRUE(testing::eventually([] { return QApplication::activeModalWidget(); }));
            act(*dynamic_cast<OpenPanel*>(QApplication::activeModalWidget()));
        });
    };
    const auto request = QueueModel::openFilesRequest();
    whenShown([](OpenPanel& panel) { panel.reject(); });
    EXPECT_TRUE(FilePanels::openFiles(request, nullptr).empty());

    whenShown([&](OpenPanel& panel) {
        panel.openFolder(photos.folder / "trip");
        ASSERT_TRUE(test::settled(panel));
        panel.path()->setText("../a.webp");
        panel.prompt()->click();
    });
    EXPECT_EQ(FilePanels::openFiles(request, nullptr), in(photos.folder, {"a.webp"}));

    fs::path opened;
    whenShown([&](OpenPanel& panel) {
        ASSERT_TRUE(test::settled(panel));
        opened = panel.folder();
        panel.reject();
    });
    EXPECT_TRUE(FilePanels::openFiles(request, nullptr).empty());
    EXPECT_EQ(opened, photos.folder);
}

}  // namespace
}  // namespace veltrin
