#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "Eventually.h"
#include "FakeClock.h"
#include "StalledMount.h"
#include "TestSupport.h"
#include "Veltrin/app/EngineQueue.h"
#include "Veltrin/engine/QueueModel.h"
#include "Veltrin/shell/AppMenus.h"
#include "Veltrin/shell/AppShell.h"
#include "Veltrin/shell/MainWindow.h"
#include "Veltrin/window/ContentView.h"
#include "Veltrin/window/JobList.h"
#include "Veltrin/window/JobRow.h"
#include "Veltrin/window/StatusLine.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// The whole window over the engine, with the copies of a.png and b.png finished and their
// originals on a share that has then stopped answering, as both rows say.
class StalledOriginals : public ::testing::Test {
  protected:
    StalledOriginals() : share(folder / "share") {}

    void SetUp() override {
        VELTRIN_SKIP_UNLESS_MOUNTED(share);
        makeEngine();
        queue = std::make_unique<EngineQueue>(*engine);
        shell = std::make_unique<AppShell>(WindowServices{*queue}, clock);
        shell->start();
        ASSERT_TRUE(testing::eventually([&] { return shell->window().isActiveWindow(); }));
        for (const auto* name : {"a.png", "b.png"})
            testing::writeFile(share.backing() / name, std::string(1000, 'x'));
        engine->add({share.mount() / "a.png", share.mount() / "b.png"});
        ASSERT_TRUE(testing::eventually([&] { return all(JobState::ready); }));
        share.stallLooks(true);
        // Far longer than the rows take to say so: it frees a window stuck on the share.
        release = std::make_unique<testing::StallRelease>(share, 60);
        ASSERT_TRUE(testing::eventually([&] {
            return std::all_of(engine->jobs().begin(), engine->jobs().end(), [](const Job& job) {
                return job.sourceStanding == SourceStanding::silent;
            });
        }));
    }

    void TearDown() override {
        // A test that failed may have waited out the release itself.
        if (release && !HasFailure()) {
            EXPECT_FALSE(release->lifted()) << "the window waited on the share";
        }
        shell.reset();
        queue.reset();
        if (engine)
            engine->shutdown();
    }

    // A worker that answers at once with a 10-byte copy of a 1,000-byte original.
    void makeEngine() {
        const auto worker = folder / "worker";
        testing::writeScript(
            worker,
            "dir=$(dirname \"$2\")\nhead -c 10 /dev/zero > \"$dir/result.png\"\n"
            "printf '{\"version\":1,\"outcome\":\"ready\",\"message\":\"Smaller.\","
            "\"originalBytes\":1000,\"resultBytes\":10,\"artifact\":\"result.png\"}' > \"$2\"\n");
        fs::create_directories(folder / "tmp");
        QueueSetup setup;
        setup.temporaryFolder = folder / "tmp";
        setup.worker = worker;
        setup.laneCount = 2;
        setup.sweepsOldRoots = false;
        // The test's folders lie in the temporary folder, which counts as one the system empties.
        setup.saving.isTemporary = [](const fs::path&) { return false; };
        engine = std::make_unique<QueueModel>(setup);
    }

    bool all(JobState state) const {
        const auto& jobs = engine->jobs();
        return !jobs.empty() && std::all_of(jobs.begin(), jobs.end(),
                                            [&](const Job& job) { return job.state == state; });
    }

    ContentView& content() const { return shell->window().content(); }

    // The alert the window shows once it shows one: its title and message.
    std::pair<QString, QString> shownAlert() const {
        QMessageBox* alert = nullptr;
        if (!testing::eventually([&] {
                alert = content().alertBox();
                return alert != nullptr && alert->isVisible();
            }))
            return {};
        return {alert->text(), alert->informativeText()};
    }

    testing::TemporaryFolder folder;
    testing::StalledMount share;
    testing::FakeClock clock;
    std::unique_ptr<QueueModel> engine;
    std::unique_ptr<EngineQueue> queue;
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<testing::StallRelease> release;
};

QString shown(QAbstractButton* button) {
    return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
}

// The status line and the menu's Save say what the rows say: no copy is ready to save, and
// why; Ctrl+S on such a row says why its copy wasn't saved.
TEST_F(StalledOriginals, TheStatusLineAndCtrlSSayWhatTheRowsSay) {
    EXPECT_EQ(content().statusLine()->accessibleName(),
              "2 copies waiting for their disk or share to answer");
    const auto a = engine->jobs().at(0).id;
    auto* list = content().list();
    list->setFocused(a);
    auto* row = list->row(a);
    ASSERT_TRUE(testing::eventually([&] { return row->isVisible(); }));
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testing::eventually([&] { return QApplication::focusWidget() == row; }));
    EXPECT_EQ(shell->menus().action("Save")->toolTip(), Refusals::originalSilentRow);

    QTest::keyClick(row, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(shownAlert(),
              std::make_pair(QString("The copy wasn't saved"), QString(Refusals::originalSilent)));
    EXPECT_EQ(engine->jobs().at(0).state, JobState::ready);
}

// The quit question says which copies can't be saved and why, and offers no Save All & Quit
// while none can be saved. One that saves nothing (chosen while it was still offered) leaves
// the application running and says which copies and why.
TEST_F(StalledOriginals, QuittingSaysWhatCannotBeSavedAndSaveAllAndQuitStays) {
    QString detail;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(question);
        detail = question->informativeText();
        QAbstractButton* keep = nullptr;
        for (auto* button : question->buttons()) {
            buttons << shown(button);
            if (shown(button) == "Keep Working")
                keep = button;
        }
        ASSERT_TRUE(keep);
        keep->click();
    });
    EXPECT_FALSE(shell->quit());
    buttons.sort();
    EXPECT_EQ(detail.toStdString(),
              "You have 2 smaller copies that can't be saved now because the disk or network "
              "share holding their originals isn't answering. Quitting discards all unsaved "
              "copies. Your originals and saved copies stay untouched.");
    EXPECT_EQ(buttons, (QStringList{"Discard Results & Quit", "Keep Working"}));

    shell->quitPath().confirm = [](const QuitProtection&) { return QuitChoice::saveAllAndQuit; };
    EXPECT_FALSE(shell->quit());
    EXPECT_FALSE(engine->isShuttingDown());
    EXPECT_TRUE(all(JobState::ready));
    EXPECT_EQ(shownAlert(),
              std::make_pair(QString("Some copies weren't saved"),
                             "2 copies weren't saved. " + QString(Refusals::originalSilent) +
                                 "\na.png\nb.png"));
}

}  // namespace
}  // namespace veltrin
