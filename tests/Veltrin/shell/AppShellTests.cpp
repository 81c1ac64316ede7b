#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Eventually.h"
#include "FakeClock.h"
#include "FakeQueue.h"
#include "Polled.h"
#include "TestSupport.h"
#include "Veltrin/shell/AppMenus.h"
#include "Veltrin/shell/AppShell.h"
#include "Veltrin/shell/MainWindow.h"
#include "Veltrin/updates/WhatsNewController.h"
#include "Veltrin/window/ContentView.h"
#include "Veltrin/window/JobList.h"
#include "Veltrin/window/JobRow.h"

namespace veltrin {
namespace {

using test::FakeQueue;

struct Shell {
    FakeQueue queue;
    testing::FakeClock clock;
    AppShell shell{WindowServices{queue}, clock};
};

TEST(AppShell, RowCommandsActOnTheFocusedRow) {
    Shell app;
    auto& menus = app.shell.menus();
    auto* save = menus.action("Save");
    auto* remove = menus.action("Remove from List");
    auto* saveAll = menus.action("Save All");
    auto* clear = menus.action("Clear Finished");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    const auto a = app.queue.put("/in/a.png", JobState::ready).id;
    app.queue.put("/in/b.png", JobState::running);
    app.queue.publish();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(saveAll->isEnabled());
    EXPECT_EQ(saveAll->toolTip(), "Saves each copy next to its original. Nothing is replaced.");
    EXPECT_TRUE(clear->isEnabled());
    app.queue.list[0].savesBesideOriginal = false;
    app.queue.publish();
    EXPECT_EQ(saveAll->toolTip(), "Saves each copy in a folder you choose. Nothing is replaced.");
    app.shell.window().content().list()->setFocused(a);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(save->toolTip(), "Saves a.png in a folder you choose. Nothing is replaced.");
    EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(saveAll->shortcut(), QKeySequence("Ctrl+Alt+S"));
    save->trigger();
    EXPECT_EQ(app.queue.calls.back(), "save a.png");
    EXPECT_FALSE(save->isEnabled());
    remove->trigger();
    EXPECT_EQ(app.queue.calls.back(), "discard a.png");
    clear->trigger();
    EXPECT_EQ(app.queue.calls.back(), "clear");
}

// Alt+F opens File on the row the keyboard is on, whether the row or one of its buttons has the
// focus: its row commands are enabled and act on that row, as after a click on File.
TEST(AppShell, TheFileMenuOpenedByKeysActsOnTheFocusedRow) {
    static const struct {
        const char* name;
        std::function<QWidget*(JobRow&)> focus;
    } cases[] = {
        {"the row", [](JobRow& row) -> QWidget* { return &row; }},
        {"its Save button", [](JobRow& row) -> QWidget* { return row.saveButton(); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Shell app;
        app.queue.put("/in/a.png", JobState::ready);
        const auto b = app.queue.put("/in/b.png", JobState::ready).id;
        app.queue.publish();
        app.shell.start();
        auto& window = app.shell.window();
        ASSERT_TRUE(testing::eventually([&] { return window.isActiveWindow(); }));
        auto* row = window.content().list()->row(b);
        ASSERT_TRUE(testing::eventually([&] { return row->isVisible(); }));
        auto* focus = each.focus(*row);
        focus->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testing::eventually([&] { return QApplication::focusWidget() == focus; }));

        QTest::keyClick(focus, Qt::Key_F, Qt::AltModifier);
        QMenu* file = nullptr;
        ASSERT_TRUE(testing::eventually([&] {
            file = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return file != nullptr && file->isVisible();
        }));
        auto& menus = app.shell.menus();
        for (const auto* title : {"Preview", "Save", "Remove from List"})
            EXPECT_TRUE(menus.action(title)->isEnabled()) << title;
        // Down walks the enabled entries only: Save is reached by keys alone.
        auto* save = menus.action("Save");
        for (int presses = 0; presses < 10 && file->activeAction() != save; ++presses)
            QTest::keyClick(file, Qt::Key_Down);
        ASSERT_EQ(file->activeAction(), save);
        app.queue.calls.clear();
        QTest::keyClick(file, Qt::Key_Return);
        EXPECT_EQ(app.queue.calls, std::vector<std::string>{"save b.png"});
    }
}

// Files given by name come to the queue as given by name, without a look at them here (the
// queue finds off the main thread which cannot be taken and names them, so a mistyped path is
// not dropped without a word); a relative path does not come.
TEST(AppShell, FilesFromOutsideWaitForTheWindowAndComeOnce) {
    testing::TemporaryFolder folder;
    testing::writeFile(folder / "a.png", "x");
    Shell app;
    app.shell.opened({folder / "a.png", "relative.png", folder / "missing.png", folder.path(),
                      folder / "missing.png"});
    EXPECT_TRUE(app.queue.calls.empty());
    app.shell.start();
    EXPECT_EQ(app.queue.calls, (std::vector<std::string>{
                                   "add given " + (folder / "a.png").string(),
                                   "add given " + (folder / "missing.png").string(),
                                   "add given " + folder.path().string(),
                               }));
    app.queue.calls.clear();
    app.shell.opened({folder / "a.png"});
    EXPECT_TRUE(app.queue.calls.empty());
    app.clock.advance(RecentArrivals::window);
    app.shell.opened({folder / "a.png", folder / "gone.png"});
    EXPECT_EQ(app.queue.calls,
              (std::vector<std::string>{"add given " + (folder / "a.png").string(),
                                        "add given " + (folder / "gone.png").string()}))
        << "a later arrival of the same file is taken";
}

// What a button shows and is announced as: its title with any mnemonic marker resolved.
QString shown(QAbstractButton* button) {
    return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
}

// Answers the quit alert that is about to open by the button showing `title`, after noting
// what its buttons show, in order.
void answerQuitAlert(const QString& title, QStringList& seen, QString& defaultButton) {
    QTimer::singleShot(0, [=, &seen, &defaultButton] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(alert);
        for (auto* button : alert->buttons())
            seen << shown(button);
        defaultButton = shown(alert->defaultButton());
        for (auto* button : alert->buttons())
            if (shown(button) == title)
                button->click();
    });
}

TEST(AppShell, QuittingWithAnUnsavedCopyAsksFirst) {
    Shell app;
    app.queue.put("/in/a.png", JobState::ready);
    app.queue.publish();
    QStringList seen;
    QString defaultButton;
    answerQuitAlert("Keep Working", seen, defaultButton);
    EXPECT_FALSE(app.shell.quit());
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"Discard Results & Quit", "Keep Working", "Save All & Quit"}));
    EXPECT_EQ(defaultButton, "Keep Working");
    EXPECT_FALSE(app.queue.isShutDown);

    seen.clear();
    answerQuitAlert("Discard Results & Quit", seen, defaultButton);
    EXPECT_TRUE(app.shell.quit());
    EXPECT_TRUE(app.queue.isShutDown);
}

// What the open quit question says and offers, its buttons in order of their titles, and the
// button Return presses.
struct Asked {
    QString detail;
    QStringList buttons;
    QString focused;
    bool operator==(const Asked&) const = default;
};

void PrintTo(const Asked& asked, std::ostream* out) {
    *out << asked.detail.toStdString() << " [" << asked.buttons.join(", ").toStdString()
         << "] focused: " << asked.focused.toStdString();
}

Asked asked(QMessageBox& alert) {
    QStringList buttons;
    for (auto* button : alert.buttons())
        buttons << shown(button);
    buttons.sort();
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    return {alert.informativeText(), buttons, focused ? shown(focused) : QString()};
}

// The quit question follows the list while it is open: files that finish meanwhile are counted
// as copies to save, and while none is compressing it no longer speaks of stopping them and
// offers Save All & Quit, which saves them; Keep Working keeps the focus throughout.
TEST(AppShell, TheQuitQuestionFollowsTheListWhileItIsOpen) {
    Shell app;
    // Each with the copy it will have made once it is ready.
    for (const auto* name : {"/in/a.png", "/in/b.png", "/in/c.png"})
        app.queue.put(name, JobState::ready).state = JobState::running;
    app.queue.publish();
    const QString keep =
        "Quitting stops any file still compressing and discards all unsaved "
        "copies. Your originals and saved copies stay untouched.";
    const QString discard =
        "Quitting discards all unsaved copies. Your originals and saved copies stay untouched.";
    const QStringList compressing{"Cancel Jobs, Discard & Quit", "Keep Working"};
    const QStringList finished{"Discard Results & Quit", "Keep Working", "Save All & Quit"};
    std::vector<Asked> seen;
    QTimer::singleShot(0, [&] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(alert);
        alert->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
        seen.push_back(asked(*alert));
        for (auto& job : app.queue.list) {
            job.state = JobState::ready;
            app.queue.publish();
            seen.push_back(asked(*alert));
        }
        app.queue.list[0].state = JobState::running;
        app.queue.publish();
        seen.push_back(asked(*alert));
        app.queue.list[0].state = JobState::ready;
        app.queue.publish();
        for (auto* button : alert->buttons())
            if (shown(button) == "Save All & Quit")
                button->click();
        // Without that button the question is still open: it keeps working.
        if (alert->isVisible())
            alert->reject();
    });
    EXPECT_TRUE(app.shell.quit());
    const QString stay = "Keep Working";
    const std::vector<Asked> expected{
        {"You have 3 files still compressing. " + keep, compressing, stay},
        {"You have 2 files still compressing. You have 1 smaller copy ready to save. " + keep,
         compressing, stay},
        {"You have 1 file still compressing. You have 2 smaller copies ready to save. " + keep,
         compressing, stay},
        {"You have 3 smaller copies ready to save. " + discard, finished, stay},
        {"You have 1 file still compressing. You have 2 smaller copies ready to save. " + keep,
         compressing, stay},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(app.queue.calls, (std::vector<std::string>{"save a.png", "save b.png", "save c.png",
                                                         "save all", "shutdown"}));
}

TEST(AppShell, ClosingTheWindowGoesThroughTheQuitPath) {
    Shell app;
    app.queue.put("/in/a.png", JobState::running);
    app.queue.publish();
    std::vector<QuitProtection> asked;
    app.shell.quitPath().confirm = [&](const QuitProtection& protection) {
        asked.push_back(protection);
        return QuitChoice::keepWorking;
    };
    app.shell.start();
    app.shell.window().close();
    EXPECT_TRUE(app.shell.window().isVisible());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), (QuitProtection{1, 0}));
    app.queue.list.clear();
    app.shell.window().close();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(app.queue.isShutDown);
}

TEST(AppShell, SaveAllAndQuitStaysWhenACopyIsLeft) {
    Shell app;
    app.queue.put("/in/a.png", JobState::ready);
    app.shell.quitPath().confirm = [](const QuitProtection&) { return QuitChoice::saveAllAndQuit; };
    EXPECT_TRUE(app.shell.quit());
    EXPECT_EQ(app.queue.calls, (std::vector<std::string>{"save a.png", "save all", "shutdown"}));
}

// What a sheet's button is called.
QPushButton* button(QWidget* sheet, const QString& title) {
    for (auto* each : sheet->findChildren<QPushButton*>())
        if (each->text() == title)
            return each;
    return nullptr;
}

// Runs the event loop until `done` holds, within the tests' patience, leaving closed windows in
// place: the offscreen platform hands the activation back when a closed sheet's window is
// destroyed, which a desktop without a window manager does not do.
bool waitKeepingClosedWindows(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < testing::patience.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Without a window manager nobody hands the activation back when a sheet closes: the window
// takes it back itself, with the focused row in focus, so its shortcuts work at once.
TEST(AppShell, ClosingAnySheetGivesTheFocusBackToTheFocusedRow) {
    const std::vector<ReleaseNote> notes = {{"2.1", "42", {{"forty-two", "d"}}, {}}};
    WhatsNewController whatsNew("2.1", 42, notes, [] { return LaunchHistory{40, true}; });
    FakeQueue queue;
    testing::FakeClock clock;
    AppShell shell{WindowServices{queue, nullptr, &whatsNew}, clock};
    queue.put("/in/a.png", JobState::ready);
    const auto b = queue.put("/in/b.png", JobState::ready).id;
    queue.publish();
    // Settled before the window's own settling, which with files queued shows only the pill:
    // the release notes open with the window.
    whatsNew.settle(true);
    shell.start();
    auto& window = shell.window();
    auto* list = window.content().list();
    list->setFocused(b);
    QWidget* const row = list->row(b);

    struct Sheet {
        const char* name;
        std::function<QWidget*()> open;
        QString closeTitle;
    };
    const Sheet sheets[] = {
        {"what's new", [&] { return window.content().whatsNewSheet(); }, "Continue"},
        {"preview",
         [&] {
             queue.setPreview(b);
             return window.content().previewDialog();
         },
         "Done"},
        {"feedback",
         [&] {
             queue.setShowsFeedback(true);
             return window.content().feedbackSheet();
         },
         "Cancel"},
        {"alert",
         [&] {
             queue.shownAlert = AppAlert{"The copy wasn't saved", "The disk is full."};
             queue.publish();
             return static_cast<QWidget*>(window.content().alertBox());
         },
         "OK"},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        QPointer<QWidget> opened = sheet.open();
        ASSERT_TRUE(opened);
        // The release notes open together with the window, and without a window manager
        // nothing moves the activation from the window to them.
        if (opened != window.content().whatsNewSheet()) {
            ASSERT_TRUE(testing::eventually([&] { return opened->isActiveWindow(); }));
        }
        auto* close = button(opened, sheet.closeTitle);
        ASSERT_TRUE(close);
        QTest::mouseClick(close, Qt::LeftButton);
        ASSERT_FALSE(opened && opened->isVisible());
        ASSERT_TRUE(waitKeepingClosedWindows(
            [&] { return window.isActiveWindow() && QApplication::focusWidget() == row; }));
        queue.calls.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(queue.calls, std::vector<std::string>{"save b.png"});
        queue.list[1].state = JobState::ready;
        queue.list[1].saved.reset();
        queue.publish();
    }
}

TEST(LauncherBadge, CountsPendingFilesAndAsksOnceWhenWorkEnds) {
    FakeQueue queue;
    LauncherBadge badge(nullptr);
    std::vector<std::pair<long long, bool>> sent;
    int attention = 0;
    badge.send = [&](long long count, bool visible) { sent.emplace_back(count, visible); };
    badge.requestAttention = [&] { ++attention; };
    badge.isActive = [] { return false; };
    badge.update({});
    queue.put("/in/a.png", JobState::running);
    queue.put("/in/b.png", JobState::queued);
    badge.update(queue.list);
    queue.list[0].state = queue.list[1].state = JobState::ready;
    badge.update(queue.list);
    badge.update(queue.list);
    EXPECT_EQ(sent, (std::vector<std::pair<long long, bool>>{
                        {0, false}, {2, true}, {0, false}, {0, false}}));
    EXPECT_EQ(attention, 1);
}

}  // namespace
}  // namespace veltrin
