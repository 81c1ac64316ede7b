#include <gtest/gtest.h>

#include "VeltrinCore/queue/QuitCoordinator.h"
#include "VeltrinCore/queue/QuitProtection.h"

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

TEST(QuitProtection, CountsPendingAndUnsaved) {
    using S = JobState;
    const auto protection =
        QuitProtection::of({S::queued, S::running, S::ready, S::saved, S::ready});
    EXPECT_EQ(protection, (QuitProtection{2, 2}));
    EXPECT_EQ(protection.closeAction(), WindowCloseAction::confirmQuit);
    EXPECT_FALSE(QuitProtection{}.needsConfirmation());
    EXPECT_EQ(QuitProtection{}.closeAction(), WindowCloseAction::hide);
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
