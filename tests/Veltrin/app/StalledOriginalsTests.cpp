#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Eventually.h"
#include "FakeClock.h"
#include "MainLoopGaps.h"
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
#include "Veltrin/window/WindowFooter.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// Far less than the share's release after 60 s, and than the rows' 3 s to learn it is silent,
// yet more than a loaded machine keeps the window's loop from turning.
constexpr double longestGap = 2;

// The whole window over the engine, with the copies of a.png and b.png finished and their
// originals on a share that stops answering when the test says `stall`. The rows learn it only
// once a look has gone unanswered for SourceCheck::silenceBound, and offer Save until then.
class JustStalledOriginals : public ::testing::Test {
  protected:
    JustStalledOriginals() : share(folder / "share") {}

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
    }

    // The share stops answering from now on.
    void stall() {
        share.stallLooks(true);
        // Far longer than the rows take to say so: it frees a window stuck on the share.
        release = std::make_unique<testing::StallRelease>(share, 60);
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

    // The row of `id`, shown and holding the keyboard focus.
    JobRow* focusedRow(const UUID& id) const {
        auto* list = content().list();
        list->setFocused(id);
        auto* row = list->row(id);
        if (!testing::eventually([&] { return row->isVisible(); }))
            return nullptr;
        row->setFocus(Qt::TabFocusReason);
        if (!testing::eventually([&] { return QApplication::focusWidget() == row; }))
            return nullptr;
        return row;
    }

    void expectSaveAllSaysWhichAndNeverWaits(const std::function<void()>& press);

    // The files the share holds: the originals, and any copy saved beside them.
    std::vector<std::string> shareFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(share.backing()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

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

// The same, once both rows say that their originals aren't answering.
class StalledOriginals : public JustStalledOriginals {
  protected:
    void SetUp() override {
        JustStalledOriginals::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        stall();
        ASSERT_TRUE(testing::eventually([&] {
            return std::all_of(engine->jobs().begin(), engine->jobs().end(), [](const Job& job) {
                return job.sourceStanding == SourceStanding::silent;
            });
        }));
    }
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
    auto* row = focusedRow(a);
    ASSERT_TRUE(row);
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

// Save pressed in the moment after the share stops answering, while the rows still offer Save:
// the window keeps answering while Save waits for the share, and once the rows learn that it
// is silent, it says so and saves nothing.
TEST_F(JustStalledOriginals, CtrlSJustAfterTheShareStopsSaysWhyAndNeverWaitsOnIt) {
    const auto a = engine->jobs().at(0).id;
    auto* row = focusedRow(a);
    ASSERT_TRUE(row);
    testing::MainLoopGaps gaps;
    stall();
    ASSERT_TRUE(engine->canSave(a)) << "the row knew the share was silent before Save";

    QTest::keyClick(row, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(shownAlert(),
              std::make_pair(QString("The copy wasn't saved"), QString(Refusals::originalSilent)));
    EXPECT_LT(gaps.largestSeconds(), longestGap) << "the window waited on the share";
    EXPECT_EQ(engine->jobs().at(0).state, JobState::ready);
    EXPECT_EQ(shareFiles(), (std::vector<std::string>{"a.png", "b.png"}));
}

// Save All pressed by `press` in the moment after the share stops answering, while the rows
// still offer Save: the window keeps answering while Save All waits for the share, and once the
// rows learn that it is silent, it names both copies, says why, and saves nothing.
void JustStalledOriginals::expectSaveAllSaysWhichAndNeverWaits(const std::function<void()>& press) {
    testing::MainLoopGaps gaps;
    stall();
    ASSERT_TRUE(engine->canSave(engine->jobs().at(0).id))
        << "the rows knew the share was silent before Save All";

    press();
    EXPECT_EQ(shownAlert(),
              std::make_pair(QString("Some copies weren't saved"),
                             "2 copies weren't saved. " + QString(Refusals::originalSilent) +
                                 "\na.png\nb.png"));
    EXPECT_LT(gaps.largestSeconds(), longestGap) << "the window waited on the share";
    EXPECT_TRUE(all(JobState::ready));
    EXPECT_EQ(shareFiles(), (std::vector<std::string>{"a.png", "b.png"}));
}

TEST_F(JustStalledOriginals, FootersSaveAllJustAfterTheShareStopsSaysWhichAndNeverWaitsOnIt) {
    auto* saveAll = content().footer()->saveAll();
    ASSERT_TRUE(testing::eventually([&] { return saveAll->isVisible(); }));
    expectSaveAllSaysWhichAndNeverWaits([&] { QTest::mouseClick(saveAll, Qt::LeftButton); });
}

TEST_F(JustStalledOriginals, MenusSaveAllJustAfterTheShareStopsSaysWhichAndNeverWaitsOnIt) {
    auto* saveAll = shell->menus().action("Save All");
    ASSERT_TRUE(saveAll);
    expectSaveAllSaysWhichAndNeverWaits([&] {
        ASSERT_TRUE(saveAll->isEnabled());
        saveAll->trigger();
    });
}

// Save All & Quit chosen in the quit question, which offers it while the rows offer Save, then
// leaves the application running.
TEST_F(JustStalledOriginals, SaveAllAndQuitJustAfterTheShareStopsSaysWhichAndStays) {
    expectSaveAllSaysWhichAndNeverWaits([&] {
        QString offered;
        QTimer::singleShot(0, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(question);
            for (auto* button : question->buttons()) {
                if (shown(button) == "Save All & Quit") {
                    offered = shown(button);
                    button->click();
                    return;
                }
            }
            question->reject();
        });
        EXPECT_FALSE(shell->quit());
        EXPECT_EQ(offered, "Save All & Quit") << "the question offered no Save All & Quit";
        EXPECT_FALSE(engine->isShuttingDown());
    });
}

// A share that answers again while Save waits for it gets the copy, and only then is it said
// to be saved.
TEST_F(JustStalledOriginals, CtrlSSavesTheCopyOnceTheShareAnswersAgain) {
    const auto a = engine->jobs().at(0).id;
    auto* row = focusedRow(a);
    ASSERT_TRUE(row);
    testing::MainLoopGaps gaps;
    stall();
    // The share answers once Save has shown that it waits for it.
    QTimer answers;
    answers.setInterval(20);
    QObject::connect(&answers, &QTimer::timeout, [&] {
        if (engine->jobs().at(0).checkingOriginal) {
            share.stallLooks(false);
            answers.stop();
        }
    });
    answers.start();

    QTest::keyClick(row, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(answers.isActive()) << "Save never showed that it waited for the share";
    ASSERT_TRUE(testing::eventually([&] { return engine->jobs().at(0).state == JobState::saved; }));
    EXPECT_LT(gaps.largestSeconds(), longestGap) << "the window waited on the share";
    EXPECT_EQ(shareFiles(), (std::vector<std::string>{"a-veltrin.png", "a.png", "b.png"}));
    EXPECT_EQ(testing::readFile(share.backing() / "a-veltrin.png"), std::string(10, '\0'));
    EXPECT_EQ(content().alertBox() != nullptr && content().alertBox()->isVisible(), false);
}

}  // namespace
}  // namespace veltrin
