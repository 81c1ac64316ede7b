/*
 * Checks the two time-driven parts that the other tests fake or build on: the stage, which keeps a
 * target pose and a shown pose that catches up with it, and the system clock's cancellable waits.
 * Both run on real time here, so the tests spin the event loop with short delays.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "Eventually.h"
#include "MascotFakes.h"
#include "Veltrin/mascot/DozClock.h"
#include "Veltrin/mascot/DozStage.h"

namespace veltrin {
namespace {

TEST(DozStage, SettingTheSamePoseNotifiesNoOne) {
    DozStage stage;
    QSignalSpy written(&stage, &DozStage::poseChanged);
    QSignalSpy shown(&stage, &DozStage::shownPoseChanged);
    stage.setPose(DozPose{});
    EXPECT_EQ(written.count() + shown.count(), 0);
    stage.setPose(DozPose{.brow = 1});
    stage.setPose(DozPose{.brow = 1});
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(shown.count(), 1);
}

TEST(DozStage, AnimatesFromTheShownPoseAndJumpsOnSet) {
    DozStage stage;
    stage.animatePose(DozPose{.y = -10}, 0.05, DozStage::easeInOut());
    EXPECT_EQ(stage.pose(), (DozPose{.y = -10}));
    // The target changes at once, while the shown pose moves only when the event loop runs.
    EXPECT_EQ(stage.shownPose(), DozPose{});
    EXPECT_TRUE(testing::eventually([&] { return stage.shownPose() == stage.pose(); }));
    // Ten seconds is long enough that after 30 ms the bird is still above its place, so setPose
    // interrupts a running animation. The second wait would catch a tick that it left behind.
    stage.animatePose(DozPose{}, 10, DozStage::easeOut());
    QTest::qWait(30);
    EXPECT_LT(stage.shownPose().y, 0);
    stage.setPose(DozPose{.x = 3});
    EXPECT_EQ(stage.shownPose(), (DozPose{.x = 3}));
    QTest::qWait(30);
    EXPECT_EQ(stage.shownPose(), (DozPose{.x = 3}));
}

TEST(DozStage, StandardCurves) {
    auto inOut = DozStage::easeInOut();
    EXPECT_NEAR(inOut.valueForProgress(0.5), 0.5, 1e-3);
    EXPECT_LT(inOut.valueForProgress(0.2), 0.2);
    auto out = DozStage::easeOut();
    EXPECT_GT(out.valueForProgress(0.2), 0.3);
    EXPECT_NEAR(out.valueForProgress(1), 1, 1e-9);
}

TEST(DozClock, SystemWaitsCallOnceAndNeverAfterCancelling) {
    auto& clock = DozClock::system();
    int called = 0;
    int cancelledCalls = 0;
    double before = clock.uptime();
    std::unique_ptr<DozWait> wait;
    wait = clock.wait(0.02, [&] {
        ++called;
        // Destroying the handle inside its own callback has to be harmless.
        wait.reset();  // from inside the call
    });
    auto cancelled = clock.wait(0.01, [&] { ++cancelledCalls; });
    cancelled.reset();
    // The handle is kept because dropping it cancels the wait; a delay of zero still calls once.
    auto immediate = clock.wait(0, [&] { ++called; });
    EXPECT_TRUE(testing::eventually([&] { return called == 2; }));
    // Outlasts the cancelled 10 ms wait, and would also show a second call.
    QTest::qWait(50);
    EXPECT_EQ(called, 2);
    EXPECT_EQ(cancelledCalls, 0);
    EXPECT_GE(clock.uptime() - before, 0.02);
}

}  // namespace
}  // namespace veltrin
