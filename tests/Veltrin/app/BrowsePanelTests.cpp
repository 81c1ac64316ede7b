#include "Veltrin/app/BrowsePanel.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "Eventually.h"
#include "Legibility.h"
#include "PanelSupport.h"
#include "StalledMount.h"
#include "TestSupport.h"
#include "Veltrin/app/FolderPanel.h"
#include "Veltrin/app/OpenPanel.h"
#include "Veltrin/app/Places.h"
#include "Veltrin/app/PlacesLook.h"
#include "Veltrin/base/BackgroundWork.h"
#include "Veltrin/base/FocusedEntry.h"
#include "Veltrin/engine/QueueModel.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// Every object of the accessibility tree under `node` that a screen reader can reach, or the
// first place where a parent counts a child it cannot give; what it hears of each (its name and
// description) is added to `heard`.
int walk(QAccessibleInterface* node, QStringList& holes, QStringList& heard,
         const QString& where = "panel") {
    heard << node->text(QAccessible::Name) << node->text(QAccessible::Description);
    int reached = 1;
    for (int index = 0; index < node->childCount(); ++index) {
        auto* child = node->child(index);
        if (child == nullptr) {
            holes << where + " child " + QString::number(index);
            continue;
        }
        reached += walk(child, holes, heard, where + "/" + child->text(QAccessible::Name));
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

// The name a screen reader hears of the control with the keyboard focus.
QString focusHeard() {
    auto* focus = QApplication::focusWidget();
    return focus ? QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name)
                 : QString();
}

// Holds Qt's global pool to `threads` while it lives, as on a machine with that many cores.
struct SmallGlobalPool {
    const int before = QThreadPool::globalInstance()->maxThreadCount();
    explicit SmallGlobalPool(int threads) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~SmallGlobalPool() { QThreadPool::globalInstance()->setMaxThreadCount(before); }
    SmallGlobalPool(const SmallGlobalPool&) = delete;
    SmallGlobalPool& operator=(const SmallGlobalPool&) = delete;
};

// Fills a picture large enough that Qt's painting hands pieces of it to its global pool and
// waits for them, as it does painting a window.
void paintLarge() {
    QImage picture(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, Qt::darkBlue);
    painter.fillRect(picture.rect(), gradient);
}

std::unique_ptr<BrowsePanel> panelOf(bool opensFiles, const fs::path& folder) {
    if (opensFiles)
        return std::make_unique<OpenPanel>(QueueModel::openFilesRequest(), folder);
    return std::make_unique<FolderPanel>(
        SaveFolderRequest{"Choose where to save the smaller copy.", "Save Here", folder});
}

// A screen reader walks either panel whole: every child an object counts is there to be read,
// in an empty folder as in a full one, the panel's message heard once, each entry heard by its
// name and told a folder or a file.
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
            ASSERT_TRUE(test::settled(*panel));
            QStringList holes, heard;
            const int reached =
                walk(QAccessible::queryAccessibleInterface(panel.get()), holes, heard);
            EXPECT_TRUE(holes.isEmpty()) << holes.join("; ").toStdString();
            EXPECT_EQ(heard.count(panel->message()->text()), 1);
            EXPECT_TRUE(complaints.heard.filter("QAccessible").isEmpty())
                << complaints.heard.join("\n").toStdString();
            EXPECT_GT(reached, 10);
            auto* list = QAccessible::queryAccessibleInterface(panel->entries());
            EXPECT_EQ(list->text(QAccessible::Name),
                      QString(opensFiles ? "Files in " : "Folders in ") + start);
            auto* table = list->tableInterface();
            ASSERT_EQ(table->rowCount(), panel->entries()->topLevelItemCount());
            EXPECT_EQ(table->rowCount(), std::string(start) == "empty" ? 0 : opensFiles ? 60 : 30);
            for (int index = 0; index < table->rowCount(); ++index) {
                auto* entry = table->cellAt(index, 0);
                const auto name = entry->text(QAccessible::Name);
                EXPECT_EQ(name, panel->entries()->topLevelItem(index)->text(0));
                EXPECT_EQ(entry->text(QAccessible::Description),
                          name.startsWith("folder") ? "Folder" : "File");
            }
        }
    }
}

// The keyboard goes everywhere: Backspace in the list and Alt+Up go up, Alt+Home goes home,
// "/" or "~" typed in the list start a path, a path followed in the Open panel is replaced by the
// next one typed,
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
        ASSERT_TRUE(test::settled(*panel));
        // Each listing is a list of its own.
        const auto list = [&] { return panel->entries(); };
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Backspace);
        ASSERT_TRUE(test::settled(*panel));
        EXPECT_EQ(panel->folder(), home.root / "a");
        QTest::keyClick(list(), Qt::Key_Up, Qt::AltModifier);
        ASSERT_TRUE(test::settled(*panel));
        EXPECT_EQ(panel->folder(), home.root.path());
        panel->openFolder(inner);
        ASSERT_TRUE(test::settled(*panel));
        QTest::keyClick(list(), Qt::Key_Home, Qt::AltModifier);
        ASSERT_TRUE(test::settled(*panel));
        EXPECT_EQ(panel->folder(), home.root.path());

        for (const auto* start : {"/", "~"}) {
            list()->setFocus();
            QTest::keyClicks(list(), start);
            EXPECT_TRUE(panel->path()->hasFocus());
            EXPECT_EQ(panel->path()->text(), start);
        }
        // The folder panel takes a folder typed and Return as its answer (FolderPanelTests).
        if (opensFiles) {
            QTest::keyClicks(panel->path(), "/a/b");
            QTest::keyClick(panel->path(), Qt::Key_Return);
            ASSERT_TRUE(test::settled(*panel));
            EXPECT_EQ(panel->folder(), inner);
            QTest::keyClicks(panel->path(), "~/a");
            QTest::keyClick(panel->path(), Qt::Key_Return);
            ASSERT_TRUE(test::settled(*panel));
            EXPECT_EQ(panel->folder(), home.root / "a") << "the path typed next replaced the last";
        }
        panel->openFolder(inner);
        ASSERT_TRUE(test::settled(*panel));
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(panel->path()->hasFocus());
        EXPECT_EQ(panel->path()->selectedText(), panel->path()->text());

        QTest::keyClick(panel->path(), Qt::Key_Down);
        EXPECT_TRUE(list()->hasFocus());
        ASSERT_EQ(list()->selectedItems().size(), 1);
        EXPECT_EQ(list()->selectedItems().front()->text(0), "c");
        QTest::keyClick(list(), Qt::Key_Return);
        ASSERT_TRUE(test::settled(*panel));
        EXPECT_EQ(panel->folder(), inner / "c");
        EXPECT_TRUE(panel->isVisible());
    }
}

// The path box left as the panel filled it is the folder open now, whatever bytes its name holds
// and however it ends: Add takes the file chosen there and Save Here saves there. A path typed
// is taken as typed when it names something, and trimmed only when it names nothing.
TEST(BrowsePanel, TheFolderOpenNowIsTakenWhateverItsNameHolds) {
    for (const auto* name : {"Trip ", "Mall\xf6rca"}) {
        SCOPED_TRACE(name);
        test::PanelHome home;
        const auto folder = home.root / name;
        fs::create_directories(folder / "inner");
        testing::writeFile(folder / "beach.jpg", "x");

        OpenPanel open(QueueModel::openFilesRequest(), folder);
        open.show();
        ASSERT_TRUE(test::settled(open));
        ASSERT_EQ(open.entries()->topLevelItemCount(), 2);
        open.entries()->setCurrentItem(open.entries()->topLevelItem(1));
        EXPECT_TRUE(open.prompt()->isEnabled());
        open.prompt()->click();
        EXPECT_TRUE(open.note()->isHidden()) << open.note()->text().toStdString();
        EXPECT_EQ(open.result(), QDialog::Accepted);
        EXPECT_EQ(open.files(), std::vector<fs::path>{folder / "beach.jpg"});

        FolderPanel save(SaveFolderRequest{"Save.", "Save Here", folder});
        save.show();
        save.saveHere()->click();
        ASSERT_TRUE(test::settled(save));
        EXPECT_EQ(save.result(), QDialog::Accepted) << save.note()->text().toStdString();
        EXPECT_EQ(save.folder(), folder);
    }

    test::PanelHome home;
    for (const auto* name : {"trip", "Trip "})
        fs::create_directory(home.root / name);
    testing::writeFile(home.root / "trip" / "beach.jpg", "x");
    const struct {
        const char* typed;
        const char* opens;
    } cases[] = {{"Trip ", "Trip "}, {" trip  ", "trip"}, {"trip", "trip"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        FolderPanel panel(SaveFolderRequest{"Save.", "Save Here", home.root.path()});
        panel.show();
        ASSERT_TRUE(test::settled(panel));
        panel.path()->setText(c.typed);
        panel.saveHere()->click();
        ASSERT_TRUE(test::settled(panel));
        EXPECT_EQ(panel.result(), QDialog::Accepted);
        EXPECT_EQ(panel.folder(), home.root / c.opens);
    }
    OpenPanel panel(QueueModel::openFilesRequest(), home.root / "trip");
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    panel.path()->setText(" beach.jpg ");
    panel.prompt()->click();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.files(), std::vector<fs::path>{home.root / "trip" / "beach.jpg"});
}

// A folder is read off the main thread: while it is read the note says so, and only the answer
// for the folder asked last is shown, the first one being dropped. The few symbols of a listing
// are drawn once, each file of a kind showing the same one. A panel closed while it reads
// takes no answer.
TEST(BrowsePanel, ShowsOnlyTheListingOfTheFolderAskedLast) {
    test::PanelHome home;
    for (const auto* name : {"first", "second"})
        fs::create_directory(home.root / name);
    for (const auto* name : {"a.png", "b.png", "c.pdf"})
        testing::writeFile(home.root / "first" / name, "x");
    testing::writeFile(home.root / "second" / "x.jpg", "x");
    OpenPanel panel(QueueModel::openFilesRequest(), home.root.path());
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    ASSERT_EQ(test::listed(panel), QStringList({"first", "second"}));

    panel.openFolder(home.root / "first");
    panel.openFolder(home.root / "second");
    EXPECT_TRUE(panel.note()->isVisibleTo(&panel));
    EXPECT_EQ(panel.note()->text().toStdString(), "Reading second\u2026");
    ASSERT_TRUE(test::settled(panel));
    const auto* listing = panel.entries();
    // The first folder's answer, wherever it stands in the queue, comes in now.
    BackgroundWork::finishAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(test::listed(panel), QStringList{"x.jpg"});
    EXPECT_EQ(panel.folder(), home.root / "second");
    EXPECT_EQ(panel.entries(), listing) << "the first answer is never shown";
    EXPECT_TRUE(panel.note()->isHidden());

    panel.openFolder(home.root / "first");
    ASSERT_TRUE(test::settled(panel));
    ASSERT_EQ(panel.entries()->topLevelItemCount(), 3);
    const auto icon = [&](int row) {
        return panel.entries()->topLevelItem(row)->icon(0).cacheKey();
    };
    EXPECT_EQ(icon(0), icon(1));
    EXPECT_NE(icon(0), icon(2));

    auto closed = std::make_unique<OpenPanel>(QueueModel::openFilesRequest(), home.root.path());
    closed->show();
    closed->openFolder(home.root / "first");
    closed->reject();
    closed.reset();
    BackgroundWork::finishAll();
    QCoreApplication::processEvents();
}

// Up, Backspace and Alt+Up open the folder this one is in with the folder left picked, so that
// the keyboard goes on from where it was; Ctrl+H shows the hidden entries, and hides them again.
TEST(BrowsePanel, UpPicksTheFolderLeftAndCtrlHShowsHiddenEntries) {
    test::PanelHome home;
    for (const auto* name : {"a/b", "a/c", "a/d", "a/.secret"})
        fs::create_directories(home.root / name);
    for (const bool opensFiles : {false, true}) {
        SCOPED_TRACE(opensFiles ? "Open panel" : "folder panel");
        const auto panel = panelOf(opensFiles, home.root / "a" / "c");
        panel->show();
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        ASSERT_TRUE(test::settled(*panel));
        // The entry picked, on which the keyboard goes on once the list has the focus.
        const auto picked = [&] {
            const auto* list = panel->entries();
            const auto* item = list->itemFromIndex(FocusedEntry::current(*list));
            return item && item->isSelected() ? item->text(0) : QString();
        };
        QTest::keyClick(panel->entries(), Qt::Key_Backspace);
        ASSERT_TRUE(test::settled(*panel));
        EXPECT_EQ(panel->folder(), home.root / "a");
        EXPECT_EQ(picked(), "c");
        panel->openFolder(home.root / "a" / "d");
        ASSERT_TRUE(test::settled(*panel));
        QTest::keyClick(panel->entries(), Qt::Key_Up, Qt::AltModifier);
        ASSERT_TRUE(test::settled(*panel));
        EXPECT_EQ(picked(), "d");

        EXPECT_EQ(test::listed(*panel), QStringList({"b", "c", "d"}));
        QTest::keyClick(panel->entries(), Qt::Key_H, Qt::ControlModifier);
        ASSERT_TRUE(test::settled(*panel));
        EXPECT_TRUE(panel->showsHidden());
        EXPECT_EQ(test::listed(*panel), QStringList({".secret", "b", "c", "d"}));
        QTest::keyClick(panel->entries(), Qt::Key_H, Qt::ControlModifier);
        ASSERT_TRUE(test::settled(*panel));
        EXPECT_EQ(test::listed(*panel), QStringList({"b", "c", "d"}));
    }
}

// A screen reader walks the list entry by entry, each step a question of its own: a walk
// begun in a full folder and going on after the folder changed finds the listing it walked
// gone, and Qt is never asked for an entry a listing does not hold.
TEST(BrowsePanel, AWalkAcrossAChangeOfFolderFindsTheListingGone) {
    test::PanelHome home;
    fs::create_directory(home.root / "small");
    for (int i = 0; i < 40; ++i)
        fs::create_directories(home.root / "full" / ("folder " + std::to_string(i)));
    for (const bool opensFiles : {false, true}) {
        SCOPED_TRACE(opensFiles ? "Open panel" : "folder panel");
        Complaints complaints;
        const auto panel = panelOf(opensFiles, home.root / "full");
        panel->show();
        ASSERT_TRUE(test::settled(*panel));
        const auto walked =
            QAccessible::uniqueId(QAccessible::queryAccessibleInterface(panel->entries()));
        const int counted = QAccessible::accessibleInterface(walked)->childCount();
        // A header, then each entry's name, size and date.
        ASSERT_EQ(counted, (1 + 40) * 3);
        int reached = 0;
        for (int index = 0; index < counted; ++index) {
            if (index == 10) {
                panel->openFolder(home.root / "small");
                ASSERT_TRUE(test::settled(*panel));
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            // As the desktop's bridge does: the listing is looked up anew for each question.
            auto* listing = QAccessible::accessibleInterface(walked);
            if (listing == nullptr)
                break;
            reached += listing->child(index) != nullptr;
        }
        EXPECT_EQ(reached, 10);
        EXPECT_TRUE(complaints.heard.filter("QAccessible").isEmpty())
            << complaints.heard.mid(0, 3).join("\n").toStdString();
    }
}

// Every cell of a listing a screen reader met goes with the listing: once another folder shows,
// none is left answering for an entry that is gone, which the desktop's bridge, asked about it
// by a walk under way, warns is invalid. A cell asked for again is the one handed out before.
TEST(BrowsePanel, TheCellsOfAListingGoWithIt) {
    test::PanelHome home;
    fs::create_directory(home.root / "small");
    for (int i = 0; i < 4; ++i) {
        fs::create_directories(home.root / "full" / ("folder " + std::to_string(i)));
        testing::writeFile(home.root / "full" / ("photo " + std::to_string(i) + ".jpg"), "x");
    }
    for (const bool opensFiles : {false, true}) {
        SCOPED_TRACE(opensFiles ? "Open panel" : "folder panel");
        const auto panel = panelOf(opensFiles, home.root / "full");
        panel->show();
        ASSERT_TRUE(test::settled(*panel));
        auto* listing = QAccessible::queryAccessibleInterface(panel->entries());
        ASSERT_GT(listing->childCount(), 3 * 4);
        std::vector<QAccessible::Id> met;
        for (int index = 0; index < listing->childCount(); ++index) {
            auto* cell = listing->child(index);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(listing->child(index), cell) << "cell " << index << " asked again";
            met.push_back(QAccessible::uniqueId(cell));
        }
        panel->openFolder(home.root / "small");
        ASSERT_TRUE(test::settled(*panel));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto left = std::count_if(met.begin(), met.end(), [](QAccessible::Id id) {
            return QAccessible::accessibleInterface(id) != nullptr;
        });
        EXPECT_EQ(left, 0) << "of " << met.size() << " cells met";
    }
}

// Beside the folder's entries, the places of the desktop: home, then the user's folders that
// exist, then the drives mounted for the user; one click opens a place.
TEST(BrowsePanel, OffersThePlacesOfTheDesktop) {
    test::PanelHome home;
    for (const auto* name : {"Videos", "Pictures", "Documents"})
        fs::create_directory(home.root / name);
    FolderPanel panel(SaveFolderRequest{"Save.", "Save Here", home.root / "Documents"});
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    auto* places = panel.places();
    // What the panels' shared look found for another home may show first.
    const auto firstFour = [&] {
        QStringList names;
        for (int row = 0; row < std::min(places->count(), 4); ++row)
            names << places->item(row)->text();
        return names;
    };
    const auto pictures = QString::fromStdString((home.root / "Pictures").string());
    ASSERT_TRUE(testing::eventually([&] {
        return firstFour() == QStringList({"Home", "Documents", "Pictures", "Videos"}) &&
               places->item(2)->toolTip() == pictures;
    })) << firstFour().join(", ").toStdString();
    for (int row = 4; row < places->count(); ++row)
        EXPECT_TRUE(Places::isUsersDrive(places->item(row)->toolTip(), "ext4"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(places)->text(QAccessible::Name), "Places");
    QTest::mouseClick(places->viewport(), Qt::LeftButton, {},
                      places->visualItemRect(places->item(2)).center());
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(panel.folder(), home.root / "Pictures");

    const struct {
        const char* root;
        const char* type;
        bool shown;
    } volumes[] = {{"/media/ann/USB STICK", "vfat", true},
                   {"/mnt/backup", "ext4", true},
                   {"/run/media/ann/Photos", "exfat", true},
                   {"/media", "ext4", false},
                   {"/mnt/", "ext4", false},
                   {"/", "ext4", false},
                   {"/proc", "proc", false},
                   {"/sys", "sysfs", false},
                   {"/snap/core/1", "squashfs", false},
                   {"/media/ann/ram", "tmpfs", false},
                   {"/home", "ext4", false}};
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.root);
        EXPECT_EQ(Places::isUsersDrive(v.root, v.type), v.shown);
    }
}

// Each note is heard as it appears, wherever the keyboard is: it is a notification that shows
// anew, read by its text. In the accessibility tree the path comes before the lists.
TEST(BrowsePanel, NotesAreHeardAsTheyAppearAndThePathComesBeforeTheList) {
    test::PanelHome home;
    fs::create_directory(home.root / "empty");
    // A shown widget is what the desktop's bridge turns into "showing", which a screen reader
    // speaks for a notification.
    struct Shows : QObject {
        QStringList said;
        bool eventFilter(QObject* note, QEvent* event) override {
            if (event->type() == QEvent::Show)
                said << static_cast<QLabel*>(note)->text();
            return false;
        }
    } shows;
    OpenPanel panel(QueueModel::openFilesRequest(), home.root / "empty");
    panel.note()->installEventFilter(&shows);
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    auto* note = QAccessible::queryAccessibleInterface(panel.note());
    EXPECT_EQ(note->role(), QAccessible::Notification);
    EXPECT_EQ(note->text(QAccessible::Name), OpenPanel::noFiles);
    EXPECT_EQ(shows.said.count(OpenPanel::noFiles), 1);
    panel.path()->setText("nowhere");
    panel.prompt()->click();
    ASSERT_TRUE(test::settled(panel));
    panel.prompt()->click();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(shows.said.count(OpenPanel::nothingThere), 2) << "each time it is said";
    EXPECT_EQ(note->text(QAccessible::Name), OpenPanel::nothingThere);

    auto* tree = QAccessible::queryAccessibleInterface(&panel);
    const auto at = [&](QWidget* widget) {
        return tree->indexOfChild(QAccessible::queryAccessibleInterface(widget));
    };
    auto* lists = panel.entries()->parentWidget();
    ASSERT_EQ(panel.places()->parentWidget(), lists);
    EXPECT_LT(at(panel.path()), at(lists));
    auto* inLists = QAccessible::queryAccessibleInterface(lists);
    EXPECT_LT(inLists->indexOfChild(QAccessible::queryAccessibleInterface(panel.places())),
              inLists->indexOfChild(QAccessible::queryAccessibleInterface(panel.entries())));
}

// What the accessibility tree under `node` says is focused: each element whose state says so,
// an entry of a list as "entry <name>" and anything else as "control <name>".
QStringList heardFocused(QAccessibleInterface* node) {
    QStringList focused;
    if (node->state().focused)
        focused << (node->tableCellInterface() ? "entry " : "control ") +
                       node->text(QAccessible::Name);
    for (int index = 0; index < node->childCount(); ++index)
        if (auto* child = node->child(index))
            focused << heardFocused(child);
    return focused;
}

std::string inOrder(QStringList names) {
    names.sort();
    return names.join(", ").toStdString();
}

// What a screen reader should be told is focused: the control with the keyboard focus, and in a
// list, the entry its cursor is on.
std::string focusedNow() {
    auto* focus = QApplication::focusWidget();
    QStringList focused{"control " + focusHeard()};
    const auto* list = qobject_cast<const QAbstractItemView*>(focus);
    if (list && list->currentIndex().isValid())
        focused << "entry " + list->currentIndex().data().toString();
    return inOrder(focused);
}

// As Tab walks the Open panel round and back to its list, a screen reader asking what is focused
// is told of the control with the keyboard focus alone: a place, or an entry of the folder's
// list, only while its list has the focus, never "Home" or a file the focus has left.
TEST(BrowsePanel, OnlyWhatHasTheKeyboardFocusIsHeardAsFocused) {
    test::PanelHome home;
    for (const auto* name : {"a.png", "b.png"})
        testing::writeFile(home.root / name, "x");
    OpenPanel panel(QueueModel::openFilesRequest(), home.root.path());
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    ASSERT_TRUE(test::settled(panel));
    ASSERT_TRUE(testing::eventually([&] { return panel.places()->count() > 0; }));
    auto* tree = QAccessible::queryAccessibleInterface(&panel);
    QTest::keyClick(panel.entries(), Qt::Key_Down);
    ASSERT_TRUE(panel.entries()->hasFocus());
    const auto inList = focusedNow();
    ASSERT_NE(inList.find("entry"), std::string::npos) << "an entry is current";
    QStringList walked;
    for (int step = 0; step < 20; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << focusHeard();
        EXPECT_EQ(inOrder(heardFocused(tree)), focusedNow()) << walked.join(", ").toStdString();
        if (QApplication::focusWidget() == panel.entries())
            break;
    }
    ASSERT_EQ(QApplication::focusWidget(), panel.entries());
    EXPECT_TRUE(walked.contains("Places"));
    EXPECT_EQ(focusedNow(), inList) << "back in the list, at the entry it left";
}

// A name longer than the list is wide is shortened in the middle, so its start and its
// extension show, and is read out whole.
TEST(BrowsePanel, ALongNameIsShortenedInTheMiddleAndHeardWhole) {
    test::PanelHome home;
    const std::string name = "holiday " + std::string(200, 'x') + " final.jpg";
    testing::writeFile(home.root / name, "x");
    OpenPanel panel(QueueModel::openFilesRequest(), home.root.path());
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    auto* list = panel.entries();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    EXPECT_LE(list->visualItemRect(list->topLevelItem(0)).width(), list->viewport()->width());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    auto* entry = QAccessible::queryAccessibleInterface(list)->tableInterface()->cellAt(0, 0);
    EXPECT_EQ(entry->text(QAccessible::Name).toStdString(), name);
}

// A chosen entry's text reads at 4.5:1 or more over the fill that marks it, in a light palette
// and a dark one, whose bright highlight leaves its light text hard to read.
TEST(BrowsePanel, AChosenEntryReadsWellInBothPalettes) {
    test::PanelHome home;
    testing::writeFile(home.root / "holiday.jpg", std::string(4096, 'x'));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testing::AppPalette palette(dark);
        OpenPanel panel(QueueModel::openFilesRequest(), home.root.path());
        panel.show();
        ASSERT_TRUE(test::settled(panel));
        auto* list = panel.entries();
        ASSERT_EQ(list->topLevelItemCount(), 1);
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(0));
        // The size, which has no icon beside it to stand out more than its text.
        const auto size = list->visualRect(list->model()->index(0, 1));
        const auto shown = QRect(list->viewport()->mapTo(&panel, size.topLeft()), size.size())
                               .adjusted(2, 1, -2, -1);
        EXPECT_GE(testing::contrastIn(panel.grab().toImage(), shown), TextContrast::minimum);
    }
}

// Each file's size and date show in columns of their own; a click on a column's header sorts
// by it and a second one the other way, the folders first either way, and the order chosen
// holds in the next folder opened; typing finds an entry by its name wherever a row was clicked.
TEST(BrowsePanel, AClickOnAColumnsHeaderSortsByItWithTheFoldersFirst) {
    test::PanelHome home;
    const auto folder = home.root / "photos";
    for (const auto* name : {"trip", "zoo"})
        fs::create_directories(folder / name);
    for (const auto& [name, bytes] :
         {std::pair{"a.jpg", 3'000}, {"b.jpg", 10}, {"c.jpg", 1'200'000}})
        testing::writeFile(folder / name, std::string(bytes, 'x'));
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 30));
    fs::last_write_time(
        folder / "a.jpg",
        std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(
            std::chrono::milliseconds(when.toMSecsSinceEpoch()))));
    OpenPanel panel(QueueModel::openFilesRequest(), folder);
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    auto* list = panel.entries();
    const auto row = [&](const char* name) {
        return list->findItems(name, Qt::MatchExactly).value(0);
    };
    ASSERT_NE(row("a.jpg"), nullptr);
    EXPECT_EQ(row("c.jpg")->text(1), "1.2 MB");
    EXPECT_EQ(row("b.jpg")->text(1), "10 bytes");
    EXPECT_EQ(row("trip")->text(1), "");
    EXPECT_EQ(row("a.jpg")->text(2), QLocale().toString(when, QLocale::ShortFormat));
    EXPECT_EQ(test::listed(panel), QStringList({"trip", "zoo", "a.jpg", "b.jpg", "c.jpg"}));

    auto* header = list->header();
    const auto click = [&](int column) {
        const QPoint middle(
            header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    };
    click(1);
    EXPECT_EQ(test::listed(panel), QStringList({"trip", "zoo", "b.jpg", "a.jpg", "c.jpg"}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    click(1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    const QStringList bigFirst({"zoo", "trip", "c.jpg", "a.jpg", "b.jpg"});
    EXPECT_EQ(test::listed(panel), bigFirst);
    panel.openFolder(folder);
    ASSERT_TRUE(test::settled(panel));
    ASSERT_NE(panel.entries(), list);
    EXPECT_EQ(test::listed(panel), bigFirst);

    list = panel.entries();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(2)).topRight() + QPoint(-4, 4));
    QTest::keyClicks(list, "a");
    EXPECT_EQ(list->currentItem()->text(0), "a.jpg");
}

// Return on a place, or a double-click, opens it and does nothing else: the prompt is not
// pressed, whatever the list picks.
TEST(BrowsePanel, ReturnOrADoubleClickOnAPlaceOnlyOpensIt) {
    test::PanelHome home;
    fs::create_directory(home.root / "Pictures");
    fs::create_directories(home.root / "start" / "inner");
    testing::writeFile(home.root / "start" / "beach.jpg", "x");
    for (const bool opensFiles : {false, true}) {
        for (const bool byReturn : {true, false}) {
            SCOPED_TRACE(std::string(opensFiles ? "Open panel, " : "folder panel, ") +
                         (byReturn ? "Return" : "a double-click"));
            const auto panel = panelOf(opensFiles, home.root / "start");
            panel->show();
            panel->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
            ASSERT_TRUE(test::settled(*panel));
            // The prompt would add the file, or save in the folder open.
            auto* list = panel->entries();
            list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() - 1));
            ASSERT_TRUE(panel->prompt()->isEnabled());
            auto* places = panel->places();
            ASSERT_TRUE(testing::eventually([&] { return places->count() >= 2; }));
            ASSERT_EQ(places->item(1)->text(), "Pictures");
            places->setFocus();
            places->setCurrentRow(1);
            if (byReturn) {
                QTest::keyClick(places, Qt::Key_Return);
            } else {
                const auto at = places->visualItemRect(places->item(1)).center();
                QTest::mouseClick(places->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(places->viewport(), Qt::LeftButton, {}, at);
            }
            ASSERT_TRUE(test::settled(*panel));
            EXPECT_EQ(panel->folder(), home.root / "Pictures");
            EXPECT_TRUE(panel->isVisible());
            EXPECT_NE(panel->result(), QDialog::Accepted);
        }
    }
}

// Tab goes from the path to Up, Home, the places and the list, then the buttons of the bottom
// row from left to right, and round again; the list of the next folder opened takes the same
// place. Shift+Tab goes the other way.
TEST(BrowsePanel, TabGoesFromThePathToThePlacesAndTheListThenTheButtons) {
    test::PanelHome home;
    fs::create_directories(home.root / "start" / "inner");
    testing::writeFile(home.root / "start" / "inner" / "beach.jpg", "x");
    const struct {
        bool opensFiles;
        QStringList order;
    } cases[] = {
        {true, {"Folder", "Up", "Home", "Places", "Files in inner", "Add", "Cancel"}},
        {false,
         {"Folder", "Up", "Home", "Places", "Folders in inner", "New Folder…", "Save Here",
          "Cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opensFiles ? "Open panel" : "folder panel");
        const auto panel = panelOf(c.opensFiles, home.root / "start");
        panel->show();
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        for (const auto* folder : {"inner", "inner"}) {
            panel->openFolder(home.root / "start" / folder);
            ASSERT_TRUE(test::settled(*panel));
            panel->path()->setFocus(Qt::ShortcutFocusReason);
            QStringList walked{focusHeard()};
            for (int step = 0; step < c.order.size(); ++step) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                walked << focusHeard();
            }
            EXPECT_EQ(walked.join(" → ").toStdString(),
                      (c.order + QStringList{c.order.front()}).join(" → ").toStdString());
            QStringList back{walked.back()};
            for (int step = 0; step < c.order.size(); ++step) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
                back.prepend(focusHeard());
            }
            EXPECT_EQ(back.join(" → ").toStdString(), walked.join(" → ").toStdString());
        }
    }
}

// Tab in the path completes a name typed as a desktop's file chooser does: what the entries
// beginning so share, a folder's "/" when it is the only one, from the folder open now, from
// home or from the root, among the entries the panel lists; where those names part at once it
// shows them to choose from; with nothing to complete, or nothing typed, it moves on to Up.
TEST(BrowsePanel, TabInThePathCompletesANameTypedOrMovesOn) {
    test::PanelHome home;
    const auto start = home.root / "start";
    for (const auto* name : {"trip", "travels", "zoo", ".hidden"})
        fs::create_directories(start / name);
    testing::writeFile(start / "zebra.jpg", "x");
    testing::writeFile(start / "zebu.txt", "x");
    const auto inStart = [&](const char* tail) {
        return QString::fromStdString((start / tail).string());
    };
    enum Outcome { completes, offersChoices, movesOn };
    const struct {
        bool opensFiles;
        QString typed;  // none: the path as the panel wrote it
        Outcome outcome;
        QString completed = {};
    } cases[] = {
        {true, "tri", completes, "trip/"},
        {true, "tra", completes, "travels/"},
        {true, "t", completes, "tr"},
        {true, "zeb", completes, "zebra.jpg"},
        {true, ".h", completes, ".hidden/"},
        {true, "~/st", completes, "~/start/"},
        {true, inStart("tri"), completes, inStart("trip/")},
        {true, "~/start/z", offersChoices},
        {true, inStart("tr"), offersChoices},
        {false, "ze", movesOn},
        {true, "xyz", movesOn},
        {true, "nowhere/tri", movesOn},
        {true, "trip/", movesOn},
        {true, "", movesOn},
        {false, "", movesOn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.opensFiles ? "Open panel: " : "folder panel: ") + c.typed.toStdString());
        const auto panel = panelOf(c.opensFiles, start);
        panel->show();
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        ASSERT_TRUE(test::settled(*panel));
        auto* path = panel->path();
        path->setFocus(Qt::ShortcutFocusReason);
        if (!c.typed.isEmpty()) {
            path->selectAll();
            QTest::keyClicks(path, c.typed);
        }
        const auto before = path->text();
        QTest::keyClick(path, Qt::Key_Tab);
        switch (c.outcome) {
            case completes:
                EXPECT_TRUE(testing::eventually([&] { return path->text() != before; }));
                EXPECT_EQ(path->text(), c.completed);
                EXPECT_TRUE(path->hasFocus());
                break;
            case offersChoices:
                EXPECT_TRUE(testing::eventually([] { return QApplication::activePopupWidget(); }));
                EXPECT_EQ(path->text(), before);
                QApplication::activePopupWidget()->hide();
                break;
            case movesOn:
                EXPECT_TRUE(testing::eventually([] { return focusHeard() == "Up"; }));
                EXPECT_EQ(path->text(), before);
                break;
        }
    }
}

// Calls that wait on a share that stopped answering never hold the window, however many there
// are: with Qt's global pool as small as two threads (a two-core machine), a file's or a
// folder's path typed on the share and Return, again, a name typed there and Tab, and in the
// folder panel a new folder made there, leave the panel saying what it reads while a fill that
// Qt hands to that pool is painted, the panel drawn, and Cancel closes it.
TEST(BrowsePanel, AShareThatStopsAnsweringNeverFreezesTheWindow) {
    test::PanelHome home;
    testing::StalledMount share(home.root / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    fs::create_directory(share.backing() / "docs");
    testing::writeFile(share.backing() / "docs" / "B-doc.pdf", "x");
    const SmallGlobalPool pool(2);
    for (const bool opensFiles : {true, false}) {
        SCOPED_TRACE(opensFiles ? "Open panel" : "folder panel");
        const auto panel = panelOf(opensFiles, share.mount() / "docs");
        panel->show();
        ASSERT_TRUE(test::settled(*panel));
        share.stallLooks(true);
        share.stallWrites(true);
        // Far longer than anything below takes: a window that waited on the share would show it.
        testing::StallRelease looks(share, 30, testing::Stalled::looks);
        testing::StallRelease writes(share, 30, testing::Stalled::writes);
        auto* path = panel->path();
        path->setFocus(Qt::ShortcutFocusReason);
        const auto docs = QString::fromStdString((share.mount() / "docs").string());
        for (const auto& typed : {docs + "/A-doc.pdf", docs + "/B-doc.pdf"}) {
            path->selectAll();
            QTest::keyClicks(path, typed);
            QTest::keyClick(path, Qt::Key_Return);
        }
        path->selectAll();
        QTest::keyClicks(path, docs + "/B-");
        QTest::keyClick(path, Qt::Key_Tab);
        if (!opensFiles)
            static_cast<FolderPanel&>(*panel).makeFolder("Copies");
        paintLarge();
        EXPECT_FALSE(looks.lifted() || writes.lifted()) << "painting waited on the share";
        EXPECT_TRUE(panel->isReading());
        EXPECT_EQ(panel->note()->text().toStdString(),
                  opensFiles ? "Reading B-doc.pdf\u2026" : "Reading Copies\u2026");
        EXPECT_FALSE(panel->grab().isNull());
        panel->reject();
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(looks.lifted() || writes.lifted()) << "the window waited on the share";
    }
}

// Has the panels' shared look at their places look at a drive `drive` alone while it lives, and
// counts its looks; the program's places again afterwards.
struct PlacesAtADrive {
    std::shared_ptr<std::atomic<int>> looks = std::make_shared<std::atomic<int>>(0);
    explicit PlacesAtADrive(const fs::path& drive) {
        PlacesLook::shared().lookAt([looks = looks, drive] {
            ++*looks;
            std::error_code ignored;
            if (!fs::is_directory(drive, ignored))
                return std::vector<Places::Place>{};
            return std::vector<Places::Place>{{"Drive", drive, Places::Place::Kind::drive}};
        });
    }
    ~PlacesAtADrive() { PlacesLook::shared().lookAt(&Places::standard); }
    PlacesAtADrive(const PlacesAtADrive&) = delete;
    PlacesAtADrive& operator=(const PlacesAtADrive&) = delete;
};

// A drive that stopped answering holds one thread of the panels however many panels open: one
// look at the places serves every panel asking while it runs and is not started again while it
// waits, so a panel opened after more panels than the lane has threads still lists its local
// folder at once; once the drive answers, every panel lists it among its places.
TEST(BrowsePanel, AStalledDriveIsLookedAtOnceForEveryPanel) {
    test::PanelHome home;
    testing::StalledMount share(home.root / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    fs::create_directory(share.backing() / "drive");
    const auto local = home.root / "local";
    fs::create_directory(local);
    testing::writeFile(local / "a.pdf", "x");
    ASSERT_TRUE(testing::eventually([] { return !PlacesLook::shared().looking(); }));
    const PlacesAtADrive places(share.mount() / "drive");
    share.stallLooks(true);
    // Far longer than anything below takes: a panel that waited on the drive would show it.
    testing::StallRelease stall(share, 30);
    std::vector<std::unique_ptr<OpenPanel>> panels;
    for (int opened = 0; opened <= BackgroundWork::panelThreads; ++opened) {
        panels.push_back(std::make_unique<OpenPanel>(QueueModel::openFilesRequest(), local));
        panels.back()->show();
    }
    ASSERT_TRUE(test::settled(*panels.back()));
    EXPECT_EQ(test::listed(*panels.back()), QStringList{"a.pdf"});
    EXPECT_FALSE(stall.lifted()) << "a panel waited for the drive";
    EXPECT_EQ(*places.looks, 1);
    stall.lift();
    for (const auto& panel : panels) {
        auto* list = panel->places();
        EXPECT_TRUE(testing::eventually(
            [&] { return list->count() == 1 && list->item(0)->text() == "Drive"; }));
    }
}

// Loads of originals on a share that stopped answering never keep a panel from a local folder:
// with every thread of the disk's lane held there, a panel opened on a local folder lists it.
TEST(BrowsePanel, OriginalsOnAStalledShareLeaveThePanelsFree) {
    test::PanelHome home;
    testing::StalledMount share(home.root / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    testing::writeFile(share.backing() / "original.png", "x");
    const auto local = home.root / "local";
    fs::create_directory(local);
    testing::writeFile(local / "a.pdf", "x");
    share.stallLooks(true);
    testing::StallRelease stall(share, 30);
    const auto held = std::make_shared<std::atomic<int>>(0);
    for (int load = 0; load < BackgroundWork::diskThreads; ++load) {
        BackgroundWork::disk().start([held, original = share.mount() / "original.png"] {
            ++*held;
            std::error_code ignored;
            static_cast<void>(fs::exists(original, ignored));
        });
    }
    ASSERT_TRUE(testing::eventually([&] { return *held == BackgroundWork::diskThreads; }));
    OpenPanel panel(QueueModel::openFilesRequest(), local);
    panel.show();
    ASSERT_TRUE(test::settled(panel));
    EXPECT_EQ(test::listed(panel), QStringList{"a.pdf"});
    EXPECT_FALSE(stall.lifted()) << "the panel waited for the loads of originals";
}

}  // namespace
}  // namespace veltrin
