/*
 * Plays the bird's whole behaviour against a fake clock: greeting, idle gestures, naps, holds and
 * reactions, and what stops or wakes them. DozPerformance writes poses to a DozStage, and the
 * tests read the target from pose() and what is on screen from shownPose(). Time moves only
 * through clock.advance, so a boundary can be probed from both sides. The last test goes through
 * DozWindowMascot instead, which turns a list of jobs into activity.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>
#include <QWidget>

#include "MascotFakes.h"
#include "Veltrin/mascot/DozPerformance.h"
#include "Veltrin/mascot/DozSystemState.h"
#include "Veltrin/mascot/DozWindowMascot.h"
#include "Veltrin/mascot/StagedDoz.h"
#include "VeltrinCore/domain/Job.h"

namespace veltrin {
namespace {

DozPose firstPose(DozGesture gesture) {
    // front() needs at least one beat, so this works only for gestures that have beats.
    return beats(gesture).front().pose;
}

class DozPerformanceTest : public testing::Test {
  protected:
    void SetUp() override { host.resize(200, 200); }

    // The performance on a window that is on screen, in an active application.
    void start() {
        host.show();
        // Built after the host is shown, so the greeting begins at once.
        performance = std::make_unique<DozPerformance>(stage, system, clock, host);
    }

    FakeDozClock clock;
    FakeDozSettings settings;
    DozSystemState system{settings};
    QWidget host;
    DozStage stage;
    // The log connects to the stage, so the stage has to be declared before it.
    PoseLog log{stage};
    // Declared last and so destroyed first, before the stage, system state, clock and host it was
    // built with.
    std::unique_ptr<DozPerformance> performance;
};

TEST_F(DozPerformanceTest, GreetsThenCuesIdleGestures) {
    start();
    EXPECT_EQ(stage.pose(), firstPose(DozGesture::greeting));
    // The first idle gesture comes 8 s after the greeting ends: still neutral at 7.99, curious at
    // 8.01.
    clock.advance(duration(DozGesture::greeting) + 7.99);
    EXPECT_EQ(stage.pose(), DozPose{});
    clock.advance(0.02);
    EXPECT_EQ(stage.pose(), firstPose(DozGesture::curious));
    clock.advance(duration(DozGesture::curious) + 11);
    EXPECT_EQ(stage.pose(), firstPose(DozGesture::stretch));
}

TEST_F(DozPerformanceTest, AnEmptyListNapsAfterThreeMinutesAndAKeyWakesIt) {
    start();
    performance->setNapsWhenIdle(true);
    // The nap starts after 180 s without input: 179.9 is too early and another 0.1 completes it.
    clock.advance(179.9);
    EXPECT_FALSE(performance->napping());
    clock.advance(0.1);
    EXPECT_TRUE(performance->napping());
    EXPECT_EQ(stage.pose(), holdPose(DozHold::napping));
    // Ten more minutes bring no idle gesture; the nap holds until something wakes the bird.
    clock.advance(600);
    EXPECT_EQ(stage.pose(), holdPose(DozHold::napping));

    QTest::keyClick(&host, Qt::Key_Space);
    EXPECT_FALSE(performance->napping());
    EXPECT_EQ(stage.pose(), DozPose{});
    // Waking first goes back to neutral, and the startled gesture follows only when the release
    // time of the hold has passed.
    clock.advance(holdRelease(DozHold::napping));
    EXPECT_EQ(stage.pose(), firstPose(DozGesture::startled));
    // The count starts afresh.
    clock.advance(179.8);
    EXPECT_FALSE(performance->napping());
    clock.advance(0.2);
    EXPECT_TRUE(performance->napping());
}

TEST_F(DozPerformanceTest, AClickElsewhereOrHoverOverTheWindowWakesIt) {
    start();
    performance->setNapsWhenIdle(true);
    clock.advance(180);
    ASSERT_TRUE(performance->napping());
    // A separate top-level window, not a child of the host, so input is noticed across the
    // application and with any mouse button tried here.
    QWidget elsewhere;
    elsewhere.show();
    QTest::mouseClick(&elsewhere, Qt::RightButton);
    EXPECT_FALSE(performance->napping());

    clock.advance(180);
    ASSERT_TRUE(performance->napping());
    // The enter event is sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&host, &enter);
    EXPECT_FALSE(performance->napping());
}

TEST_F(DozPerformanceTest, AHiddenWindowStandsStillAndWakes) {
    start();
    performance->setNapsWhenIdle(true);
    clock.advance(180);
    ASSERT_TRUE(performance->napping());
    host.hide();
    EXPECT_EQ(performance->permission().holds(), DozMotion::off);
    EXPECT_FALSE(performance->napping());
    // The shown pose is neutral straight after hiding, without an animated release.
    EXPECT_EQ(stage.shownPose(), DozPose{});
    // Far more than 180 s, yet no nap begins while the window is hidden.
    clock.advance(1000);
    EXPECT_FALSE(performance->napping());
    host.show();
    // Showing the window again starts over with the greeting, not with the startled gesture of a
    // woken bird.
    EXPECT_EQ(stage.pose(), firstPose(DozGesture::greeting));
}

TEST_F(DozPerformanceTest, AListWithJobsNeverNaps) {
    start();
    performance->setNapsWhenIdle(false);
    // More than five times the nap delay, with naps turned off.
    clock.advance(1000);
    EXPECT_FALSE(performance->napping());
}

TEST_F(DozPerformanceTest, LowPowerStopsEverythingAndWakesANap) {
    start();
    performance->setNapsWhenIdle(true);
    clock.advance(180);
    ASSERT_TRUE(performance->napping());
    settings.setLowPower(true);
    EXPECT_FALSE(performance->napping());
    EXPECT_EQ(stage.pose(), DozPose{});
    // Clearing here leaves in the log only poses written after low power set in. An activity, a
    // hold and its release then write none, and no wait stays queued to write one later.
    log.clear();
    performance->setActivity(DozActivity::working());
    performance->setHold(DozHold::anticipating);
    performance->setHold(std::nullopt);
    clock.advance(1000);
    EXPECT_TRUE(log.poses().empty());
    EXPECT_FALSE(performance->napping());
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

TEST_F(DozPerformanceTest, LessMotionHoldsAtOnceAndStillNaps) {
    settings.setReduceMotion(true);
    start();
    EXPECT_EQ(stage.pose(), DozPose{});
    performance->setHold(DozHold::anticipating);
    // With less motion a hold uses its expression instead of its full pose, and pose and shown
    // pose agree at once because nothing is animated.
    EXPECT_EQ(stage.pose(), holdExpression(DozHold::anticipating));
    EXPECT_EQ(stage.shownPose(), holdExpression(DozHold::anticipating));
    performance->setHold(std::nullopt);
    EXPECT_EQ(stage.shownPose(), DozPose{});

    performance->setNapsWhenIdle(true);
    clock.advance(180);
    EXPECT_TRUE(performance->napping());
    EXPECT_EQ(stage.shownPose(), holdExpression(DozHold::napping));
}

TEST_F(DozPerformanceTest, CoveredJumpsToNeutralAtOnce) {
    start();
    performance->setHold(DozHold::anticipating);
    // After the entrance time the stage has the settled hold pose, so the jump below starts from a
    // pose that is not neutral.
    clock.advance(holdEntrance(DozHold::anticipating));
    EXPECT_EQ(stage.pose(), holdPose(DozHold::anticipating));
    performance->setCovered(true);
    EXPECT_EQ(stage.shownPose(), DozPose{});
    log.clear();
    // While covered, even a celebration writes no pose, nor does any idle gesture in the minute
    // after it.
    performance->setActivity(DozActivity::reacting(DozReaction::celebrate, 1));
    clock.advance(60);
    EXPECT_TRUE(log.poses().empty());
}

TEST_F(DozPerformanceTest, AnInactiveApplicationStillReacts) {
    start();
    // One second into the 1.2 s greeting, so becoming inactive cuts it short.
    clock.advance(1);
    system.setAppActive(false);
    EXPECT_EQ(stage.pose(), DozPose{});
    performance->setActivity(DozActivity::reacting(DozReaction::concern, 1));
    EXPECT_EQ(stage.pose(), firstPose(DozGesture::concern));
    clock.advance(duration(DozGesture::concern));
    // Long enough for several idle gestures in an active application; here none follows the
    // reaction and no wait is left.
    clock.advance(100);
    EXPECT_EQ(stage.pose(), DozPose{});
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

TEST_F(DozPerformanceTest, BecomingActiveWakesTheBird) {
    start();
    performance->setNapsWhenIdle(true);
    // An inactive application does not stop the nap count, so the bird still falls asleep after
    // 180 s.
    system.setAppActive(false);
    clock.advance(180);
    ASSERT_TRUE(performance->napping());
    system.setAppActive(true);
    EXPECT_FALSE(performance->napping());
}

Job jobIn(JobState state) {
    // The fixed id makes successive lists describe one job that changes state, not a new job each
    // time.
    Job job(*UUID::fromString("00000000-0000-4000-8000-000000000001"), "/photos/a.png");
    job.state = state;
    return job;
}

TEST_F(DozPerformanceTest, TheWindowMascotWorksAndReactsWithTheList) {
    host.show();
    // The mascot brings its own stage, so the fixture's stage and performance stay out of this
    // test.
    DozWindowMascot mascot(host, system, clock);
    mascot.showJobs({jobIn(JobState::running)});
    EXPECT_EQ(mascot.activity(), DozActivity::working());
    EXPECT_EQ(mascot.stage().pose(), firstPose(DozGesture::working));
    // The job seen running has now failed, and that step is what sets off the concern gesture.
    mascot.showJobs({jobIn(JobState::failed)});
    EXPECT_EQ(mascot.stage().pose(), firstPose(DozGesture::concern));
    // Dragging over the window while concern plays: within a second the anticipating hold has
    // taken over.
    mascot.setTargeted(true);
    clock.advance(1);
    EXPECT_EQ(mascot.stage().pose(), holdPose(DozHold::anticipating));

    // Made without a parent, so the unique_ptr owns the bird and deletes it before the mascot
    // goes.
    std::unique_ptr<StagedDoz> header(mascot.headerBird(nullptr));
    EXPECT_EQ(header->birdRect().size(), QSizeF(50, 50));
    EXPECT_FALSE(header->grab().toImage().isNull());
}

}  // namespace
}  // namespace veltrin
