/*
 * Follows a gesture that plays at most once per DozMoment, driven by a fake clock and fake
 * settings. A moment starts when it is cued, visible and permitted to move, in whichever order
 * these come true, and then steps through its beats by waits on the clock. The pending wait count
 * tells a finished performance from one that merely looks neutral.
 */
#include <gtest/gtest.h>

#include "MascotFakes.h"
#include "Veltrin/mascot/DozMoment.h"
#include "Veltrin/mascot/DozSystemState.h"

namespace veltrin {
namespace {

class DozMomentTest : public testing::Test {
  protected:
    // A moment on screen in an active application.
    std::unique_ptr<DozMoment> show(DozGesture gesture, bool cued) {
        auto moment = std::make_unique<DozMoment>(34, gesture, cued, system, clock);
        moment->show();
        return moment;
    }

    FakeDozClock clock;
    // The settings are declared before the system state because it is constructed from them.
    FakeDozSettings settings;
    DozSystemState system{settings};
};

TEST_F(DozMomentTest, PeekRisesFromItsEntranceAndPlaysFourBeatsOverOneSecond) {
    auto moment = show(DozGesture::peek, true);
    EXPECT_EQ(moment->displayedPose(), *entrance(DozGesture::peek));
    // 31.875 is 15/16 of the size 34, so the bird starts almost its whole height below its place.
    EXPECT_EQ(moment->displayedPose().offset(34, 1), (DozPose::Offset{0, 31.875}));
    EXPECT_EQ(moment->pose(), beats(DozGesture::peek)[0].pose);
    EXPECT_TRUE(moment->played());
    // The last beat is already neutral but still lasts until 1.0 s, so only the pending wait shows
    // that the gesture is running.
    clock.advance(0.99);
    EXPECT_EQ(moment->pose(), DozPose{});
    EXPECT_EQ(clock.pendingWaits(), 1u);
    clock.advance(0.01);
    EXPECT_EQ(clock.pendingWaits(), 0u);
    // Once per lifetime.
    moment->setCued(false);
    moment->setCued(true);
    EXPECT_EQ(clock.pendingWaits(), 0u);
    EXPECT_EQ(moment->displayedPose(), DozPose{});
}

TEST_F(DozMomentTest, GreetingPlaysFromNeutralWhenCued) {
    auto moment = show(DozGesture::greeting, false);
    EXPECT_FALSE(moment->played());
    EXPECT_EQ(moment->displayedPose(), DozPose{});
    moment->setCued(true);
    EXPECT_TRUE(moment->played());
    EXPECT_EQ(moment->pose(), beats(DozGesture::greeting)[0].pose);
    // The greeting lasts 1.2 s: one wait is left at 1.19 and none after another 0.01.
    clock.advance(1.19);
    EXPECT_EQ(clock.pendingWaits(), 1u);
    clock.advance(0.01);
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

TEST_F(DozMomentTest, AnInactiveApplicationMidwayResetsForGood) {
    auto moment = show(DozGesture::peek, true);
    clock.advance(0.5);
    system.setAppActive(false);
    EXPECT_EQ(moment->displayedPose(), DozPose{});
    EXPECT_EQ(moment->pose(), DozPose{});
    // The cue still holds, but the interrupted run counts as played, so coming back does not start
    // it again.
    system.setAppActive(true);
    EXPECT_EQ(moment->pose(), DozPose{});
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

TEST_F(DozMomentTest, LessMotionMakesACuedMomentWait) {
    settings.setReduceMotion(true);
    auto moment = show(DozGesture::greeting, true);
    // Five seconds would outlast the whole 1.2 s greeting, so the cue is kept waiting and not run
    // unseen.
    clock.advance(5);
    EXPECT_FALSE(moment->played());
    EXPECT_EQ(moment->displayedPose(), DozPose{});
    settings.setReduceMotion(false);
    EXPECT_TRUE(moment->played());
    EXPECT_EQ(moment->pose(), beats(DozGesture::greeting)[0].pose);
}

TEST_F(DozMomentTest, LowPowerOrAHiddenWindowKeepsItStill) {
    settings.setLowPower(true);
    auto moment = show(DozGesture::greeting, true);
    EXPECT_FALSE(moment->played());
    moment->hide();
    // Power is back but the moment is hidden, so it waits for the next show, which then starts it
    // with no new cue.
    settings.setLowPower(false);
    EXPECT_FALSE(moment->played());
    moment->show();
    EXPECT_TRUE(moment->played());
}

}  // namespace
}  // namespace veltrin
