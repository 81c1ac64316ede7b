#include <gtest/gtest.h>

#include "QueueJobs.h"
#include "VeltrinCore/queue/QuitCoordinator.h"
#include "VeltrinCore/queue/QuitProtection.h"
#include "VeltrinCore/queue/rows/BatchStatus.h"

namespace veltrin {
namespace {

TEST(JobState, CasesAndLabels) {
    const char* labels[] = {"Queued",  "Compressing…", "Ready to save", "No smaller copy",
                            "Skipped", "Canceled",     "Failed",        "Saved"};
    for (std::size_t i = 0; i < allJobStates.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(static_cast<std::size_t>(allJobStates[i]), i);
        EXPECT_EQ(label(allJobStates[i]), labels[i]);
        EXPECT_EQ(isUnfinishedWork(allJobStates[i]), i < 2);
        EXPECT_EQ(isUnsavedResult(allJobStates[i]), i == 2);
    }
}

// The quit question counts what the status line, the footer's Save All and the mascot count:
// a copy ready to save is one Save All saves, and a file waiting its turn is not compressing.
TEST(QuitProtection, CountsAsTheStatusLineFooterAndMascotDo) {
    using test_jobs::finished;
    using test_jobs::job;
    using test_jobs::ready;
    auto withAlternative = [](AlternativeState state) {
        auto made = finished("/in/a.png", ready("result.png", 1'000, 400));
        made.alternatives.insert_or_assign(Alternative::webp, state);
        return made;
    };
    const struct {
        const char* name;
        Job job;
        bool compressing;
        bool waiting;
        bool copyToSave;
    } cases[] = {
        {"waiting its turn", job("/in/q.png"), false, true, false},
        {"compressing", job("/in/r.png", JobState::running), true, false, false},
        {"a copy ready to save", finished("/in/p.png", ready("result.png", 1'000, 400)), false,
         false, true},
        {"an unchanged file", job("/in/u.png", JobState::unchanged), false, false, false},
        {"an unpicked HEIC re-save", finished("/in/h.heic", ready("result.heic", 1'000, 400)),
         false, false, false},
        {"a copy, with another being made", withAlternative(AlternativeState::running()), true,
         false, true},
        {"a copy, with another waiting", withAlternative(AlternativeState::queued()), false, true,
         true},
        {"saved", job("/in/s.png", JobState::saved), false, false, false},
        {"failed", job("/in/f.png", JobState::failed), false, false, false},
    };
    std::vector<Job> all;
    QuitProtection expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.job.isCompressing(), c.compressing);
        EXPECT_EQ(c.job.isWaiting(), c.waiting);
        EXPECT_EQ(c.job.holdsCopyToSave(), c.copyToSave);
        const auto alone = QuitProtection::of({c.job});
        EXPECT_EQ(alone,
                  (QuitProtection{c.compressing, c.copyToSave, c.waiting && !c.compressing}));
        if (!isUnfinishedWork(c.job.state)) {
            const auto status = BatchStatus(std::vector<Job>{c.job}).line.value_or("");
            EXPECT_EQ(status.find("1 copy ready to save") == 0, c.copyToSave) << status;
            EXPECT_EQ(c.job.outcome() == FileOutcome::lighter,
                      c.copyToSave || c.job.state == JobState::saved);
        }
        all.push_back(c.job);
        expected.pendingJobs += c.compressing;
        expected.unsavedResults += c.copyToSave;
        expected.waitingJobs += c.waiting && !c.compressing;
    }
    EXPECT_EQ(QuitProtection::of(all), expected);
    EXPECT_EQ(QuitProtection::of(all).closeAction(), WindowCloseAction::confirmQuit);
    EXPECT_FALSE(QuitProtection{}.needsConfirmation());
    EXPECT_EQ(QuitProtection{}.closeAction(), WindowCloseAction::hide);
    EXPECT_EQ(QuitProtection::of({job("/in/q.png")}).closeAction(), WindowCloseAction::confirmQuit);
}

TEST(QuitPrompt, Wording) {
    const QuitPrompt busy(QuitProtection{1, 2});
    EXPECT_EQ(busy.title, "Quit Veltrin?");
    EXPECT_EQ(busy.detail,
              "You have 1 file still compressing. You have 2 smaller copies ready to save. "
              "Quitting stops any file still compressing and discards all unsaved copies. Your "
              "originals and saved copies stay untouched.");
    EXPECT_EQ(busy.keepWorkingTitle, "Keep Working");
    EXPECT_EQ(busy.quitTitle, "Cancel Jobs, Discard & Quit");
    EXPECT_EQ(busy.saveAllTitle, std::nullopt);
    EXPECT_EQ(busy.choice(QuitPrompt::saveAllButton), QuitChoice::keepWorking);

    const QuitPrompt idle(QuitProtection{0, 1});
    EXPECT_TRUE(idle.detail.starts_with("You have 1 smaller copy ready to save. Quitting"));
    EXPECT_EQ(idle.quitTitle, "Discard Results & Quit");
    EXPECT_EQ(idle.saveAllTitle, "Save All & Quit");
    EXPECT_EQ(QuitPrompt(QuitProtection{3, 0}).detail.substr(0, 35),
              "You have 3 files still compressing.");
    const QuitPrompt waiting(QuitProtection{2, 0, 1});
    EXPECT_TRUE(waiting.detail.starts_with(
        "You have 2 files still compressing. You have 1 file waiting its turn. Quitting"));
    EXPECT_EQ(waiting.quitTitle, "Cancel Jobs, Discard & Quit");
    const QuitPrompt onlyWaiting(QuitProtection{0, 4, 3});
    EXPECT_TRUE(onlyWaiting.detail.starts_with(
        "You have 3 files waiting their turn. You have 4 smaller copies ready to save. "));
    EXPECT_EQ(onlyWaiting.quitTitle, "Cancel Jobs, Discard & Quit");
    EXPECT_EQ(onlyWaiting.saveAllTitle, std::nullopt);
    const std::pair<int, QuitChoice> buttons[] = {{0, QuitChoice::keepWorking},
                                                  {1, QuitChoice::quit},
                                                  {2, QuitChoice::saveAllAndQuit},
                                                  {7, QuitChoice::keepWorking},
                                                  {-1, QuitChoice::keepWorking}};
    for (const auto& [index, choice] : buttons) {
        SCOPED_TRACE(index);
        EXPECT_EQ(idle.choice(index), choice);
    }
}

// Records what the coordinator asked and did.
class QuitCoordinatorTest : public ::testing::Test {
  protected:
    bool request(QuitProtection protection, QuitChoice answer, bool saved = true) {
        return coordinator.request(
            protection,
            [&](const QuitProtection&) {
                ++questions;
                if (reenter)
                    reentered = coordinator.request(protection, nullptr, nullptr, nullptr);
                return answer;
            },
            [&] { return saved; }, [&] { ++shutdowns; });
    }

    QuitCoordinator coordinator;
    int questions = 0;
    int shutdowns = 0;
    bool reenter = false;
    std::optional<bool> reentered;
};

TEST_F(QuitCoordinatorTest, NothingToLoseQuitsAtOnce) {
    EXPECT_TRUE(request({}, QuitChoice::keepWorking));
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(shutdowns, 1);
    EXPECT_TRUE(request({1, 0}, QuitChoice::keepWorking));
    EXPECT_EQ(shutdowns, 1) << "an approved quit shuts down once";
}

TEST_F(QuitCoordinatorTest, KeepWorkingAsksAgainNextTime) {
    EXPECT_FALSE(request({1, 0}, QuitChoice::keepWorking));
    EXPECT_EQ(coordinator.state(), QuitCoordinator::State::ready);
    EXPECT_TRUE(request({1, 0}, QuitChoice::quit));
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(coordinator.state(), QuitCoordinator::State::approved);
}

TEST_F(QuitCoordinatorTest, SaveAllQuitsOnlyWhenEverythingWasSaved) {
    EXPECT_FALSE(request({0, 2}, QuitChoice::saveAllAndQuit, false));
    EXPECT_EQ(shutdowns, 0);
    EXPECT_TRUE(request({0, 2}, QuitChoice::saveAllAndQuit, true));
    EXPECT_EQ(shutdowns, 1);
}

TEST_F(QuitCoordinatorTest, ASecondRequestWhileAskingIsRefused) {
    reenter = true;
    EXPECT_FALSE(request({1, 0}, QuitChoice::keepWorking));
    EXPECT_EQ(reentered, false);
    EXPECT_EQ(questions, 1);
}

}  // namespace
}  // namespace veltrin
