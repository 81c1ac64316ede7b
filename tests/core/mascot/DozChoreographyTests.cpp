/*
 * Checks the mascot's animation from its fixed data up to its decisions. Gestures are lists of
 * timed poses, and the choreographer chooses among them from the activity, the motion setting and
 * whether the mascot is covered. It keeps state between calls, such as batches already reacted to,
 * the current hold and the place in the idle cycle, so the tests run calls in sequence on one
 * object. The nap clock and the permission rules are tested by themselves, with times passed in as
 * plain numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "VeltrinCore/mascot/DozChoreographer.h"
#include "VeltrinCore/mascot/DozNapClock.h"
#include "VeltrinCore/mascot/DozPermission.h"

namespace veltrin {
namespace {

using enum DozGesture;
using Gestures = std::vector<DozGesture>;

const DozActivity resting = DozActivity::resting();
const DozActivity busy = DozActivity::working();
// The batch number tells one celebration from the next: the same number again plays nothing.
DozActivity celebrating(std::int64_t batch) {
    return DozActivity::reacting(DozReaction::celebrate, batch);
}

TEST(DozGesture, BeatCountsAndDurations) {
    struct Case {
        DozGesture gesture;
        std::size_t beats;
        double seconds;
    } cases[] = {
        {greeting, 4, 1.2},
        {curious, 6, 2.4},
        {stretch, 4, 1.8},
        {hop, 5, 1.6},
        {DozGesture::working, 4, 1.5},
        {celebration, 6, 1.4},
        {peek, 4, 1.0},
        {startled, 4, 0.7},
        {shrug, 4, 1.0},
        {concern, 4, 0.8},
    };
    // A gesture added to allDozGestures without a row here stops the test, so the table has to
    // grow with the list.
    ASSERT_EQ(std::size(cases), allDozGestures.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.gesture));
        auto all = beats(c.gesture);
        EXPECT_EQ(all.size(), c.beats);
        // The durations are floating-point, so they are compared with a tolerance and not for
        // equality.
        EXPECT_NEAR(duration(c.gesture), c.seconds, 1e-9);
        // Each gesture ends in the neutral pose, so whatever plays next can start from there
        // without a jump.
        EXPECT_EQ(all.back().pose, DozPose{});
        // Peek is the one gesture that has a starting pose of its own.
        EXPECT_EQ(entrance(c.gesture).has_value(), c.gesture == peek);
    }
}

TEST(DozGesture, KeyframesCarryTheirChannels) {
    // The enumerator is qualified because the new variable hop already hides it within its own
    // initialiser.
    auto hop = beats(DozGesture::hop);
    EXPECT_EQ(
        hop[1],
        (DozBeat{
            0.3,
            {.angle = -4, .x = 5, .y = -9, .leftWing = -45, .rightWing = 35, .beakOpen = 0.4}}));
    auto worried = beats(concern);
    EXPECT_EQ(worried[1].pose.lookY, 0.7);
    EXPECT_EQ(worried[1].pose.eyeOpen, 0.05);
    EXPECT_EQ(beats(shrug)[1].pose.leftBrow, 1);
    EXPECT_EQ(gesture(DozReaction::celebrate), celebration);
    EXPECT_EQ(gesture(DozReaction::shrug), shrug);
    EXPECT_EQ(gesture(DozReaction::concern), concern);
}

// Offsets grow with the drawn size. In the second check -10 at size 50 becomes -7.8125, which is
// -10 * 50 / 64, with the header's motion scale included.
TEST(DozPose, Offset) {
    EXPECT_EQ(entrance(peek)->offset(34, 1), (DozPose::Offset{0, 31.875}));
    EXPECT_EQ((DozPose{.y = -10}.offset(50, DozPose::headerMotionScale)),
              (DozPose::Offset{0, -7.8125}));
}

// A quarter of the way, angle goes from -4 by 8 * 0.25 to -2, and browKnit falls from 1 to 0.75.
// In from, scaleY is left at its default of 1, so it reaches 1.25. These values are exact in
// binary, which allows plain equality.
TEST(DozPose, InterpolatesEveryChannel) {
    DozPose from{.angle = -4, .eyeOpen = 0, .browKnit = 1};
    DozPose to{.angle = 4, .scaleY = 2, .eyeOpen = 1, .browKnit = 0};
    EXPECT_EQ(from.interpolated(to, 0.25),
              (DozPose{.angle = -2, .scaleY = 1.25, .eyeOpen = 0.25, .browKnit = 0.75}));
    EXPECT_EQ(from.interpolated(to, 1), to);
}

// Each row replays its steps on one choreographer, because what a step plays depends on the steps
// before it. A greeting is played for a resting mascot when motion comes on; a first step that is
// busy or celebrating plays only its own gesture.
TEST(DozChoreographer, Resume) {
    struct Step {
        DozActivity activity;
        bool motion;
        // Empty means that reactions follow the motion setting. False refuses them even with
        // motion on, and true allows them with motion off. A refused batch is still marked as
        // seen, so allowing reactions later does not bring it back.
        std::optional<bool> reactions;
        // While covered nothing plays, and motion being off is not taken as switched off, so
        // uncovering earns no second greeting.
        bool covered;
        Gestures played;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a greeting once motion is enabled",
         {{resting, true, {}, false, {greeting}}, {resting, true, {}, false, {}}}},
        {"working once per stretch of work",
         {{busy, true, {}, false, {DozGesture::working}},
          {busy, true, {}, false, {}},
          {resting, true, {}, false, {}},
          {busy, true, {}, false, {DozGesture::working}}}},
        {"every new batch celebrates",
         {{celebrating(1), true, {}, false, {celebration}},
          {celebrating(1), true, {}, false, {}},
          {celebrating(2), true, {}, false, {celebration}}}},
        {"reactions refused are used up",
         {{celebrating(1), true, false, false, {}}, {celebrating(1), true, true, false, {}}}},
        {"reactions without motion when allowed",
         {{celebrating(1), false, true, false, {celebration}},
          {celebrating(2), false, {}, false, {}}}},
        {"a covered reaction is used up",
         {{resting, true, {}, false, {greeting}},
          {celebrating(1), true, {}, true, {}},
          {celebrating(1), true, {}, false, {}}}},
        {"motion off and back earns a greeting",
         {{resting, true, {}, false, {greeting}},
          {resting, false, {}, false, {}},
          {resting, true, {}, false, {greeting}}}},
        {"covering keeps motion enabled",
         {{resting, true, {}, false, {greeting}},
          {resting, false, {}, true, {}},
          {resting, true, {}, false, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DozChoreographer choreographer;
        for (const auto& step : c.steps)
            EXPECT_EQ(
                choreographer.resume(step.activity, step.motion, step.reactions, step.covered),
                step.played);
    }
}

// Entering a hold returns the beat that leads into it, repeating the same hold and motion returns
// nothing, and releasing returns a beat back to the neutral pose. The release follows how the hold
// was entered: after a still hold it takes 0 seconds even if motion is animated by then. An
// animated nap is left in 0.12 seconds and an animated anticipation in 0.3.
TEST(DozChoreographer, HoldsAndReleases) {
    const DozBeat neutral0{0, {}};
    struct Step {
        std::optional<DozHold> hold;
        DozMotion motion;
        std::optional<DozBeat> beat;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Shows what the hold left behind: a nap that ended with motion animated gives startled in
        // place of the greeting, while the other endings give the usual greeting.
        Gestures resumed;  // a resume with motion after the steps
    } cases[] = {
        {"a nap eases in, holds, and wakes startled",
         {{DozHold::napping, DozMotion::animated, DozBeat{1.2, holdPose(DozHold::napping)}},
          {DozHold::napping, DozMotion::animated, std::nullopt},
          {std::nullopt, DozMotion::animated, DozBeat{0.12, {}}}},
         {startled}},
        {"a still hold shows the face at once and releases at once",
         {{DozHold::anticipating, DozMotion::still,
           DozBeat{0, holdExpression(DozHold::anticipating)}},
          {std::nullopt, DozMotion::animated, neutral0}},
         {greeting}},
        {"a change of motion enters again",
         {{DozHold::anticipating, DozMotion::still,
           DozBeat{0, holdExpression(DozHold::anticipating)}},
          {DozHold::anticipating, DozMotion::animated,
           DozBeat{0.25, holdPose(DozHold::anticipating)}},
          {std::nullopt, DozMotion::animated, DozBeat{0.3, {}}}},
         {greeting}},
        {"nothing is held with motion off",
         {{DozHold::napping, DozMotion::off, std::nullopt}},
         {greeting}},
        {"a nap ended by motion off does not startle",
         {{DozHold::napping, DozMotion::animated, DozBeat{1.2, holdPose(DozHold::napping)}},
          {DozHold::napping, DozMotion::off, neutral0}},
         {greeting}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DozChoreographer choreographer;
        for (const auto& step : c.steps)
            EXPECT_EQ(choreographer.hold(step.hold, step.motion), step.beat);
        // Every row must end released, either by an empty hold or by motion being off, as the
        // resume below is meant to start from no hold.
        EXPECT_FALSE(choreographer.isHolding());
        EXPECT_EQ(choreographer.resume(resting, true, {}, false), c.resumed);
    }
}

// Startled comes first and does not replace the gesture for work, unlike the greeting, which it
// does replace when resting.
TEST(DozChoreographer, StartledThenTheChosenGesture) {
    DozChoreographer choreographer;
    choreographer.hold(DozHold::napping, DozMotion::animated);
    choreographer.hold(std::nullopt, DozMotion::animated);
    EXPECT_EQ(choreographer.resume(busy, true, {}, false),
              (Gestures{startled, DozGesture::working}));
}

// The expression holds only face channels, for use when motion is still. Body channels such as
// angle and y must stay at their defaults, or the comparison fails.
TEST(DozChoreographer, HoldExpressionIsTheFaceAlone) {
    EXPECT_EQ(holdExpression(DozHold::anticipating),
              (DozPose{.lookX = 0.35, .eyeOpen = 1.2, .beakOpen = 0.7, .brow = 1}));
    EXPECT_EQ(holdExpression(DozHold::napping), (DozPose{.eyeOpen = 0, .brow = -0.3}));
}

// There is no cue before the first resume, nor during a hold.
TEST(DozChoreographer, IdleCues) {
    DozChoreographer choreographer;
    EXPECT_EQ(choreographer.nextCue(), std::nullopt);
    choreographer.resume(resting, true, {}, false);
    // The cycle wraps after hop, so the fourth cue is curious again.
    const DozCue cycle[] = {{8, curious}, {11, stretch}, {14, hop}, {8, curious}};
    for (const auto& cue : cycle)
        EXPECT_EQ(choreographer.nextCue(), cue);
    choreographer.resume(busy, true, {}, false);
    EXPECT_EQ(choreographer.nextCue(), (DozCue{2, DozGesture::working}));
    EXPECT_EQ(choreographer.nextCue(), (DozCue{2, DozGesture::working}));
    choreographer.resume(resting, true, {}, false);
    // Work does not move the idle cycle: the last idle cue was curious, so resting again goes on
    // with stretch and does not start over.
    EXPECT_EQ(choreographer.nextCue(), (DozCue{11, stretch}));
    choreographer.hold(DozHold::anticipating, DozMotion::animated);
    EXPECT_EQ(choreographer.nextCue(), std::nullopt);
}

// The limit is 180 seconds after the last touch, so a clock started at 100 is due at 280 exactly.
// Only the tick that reaches the limit returns true, and 281 reports nothing new. A touch returns
// true when it ends a nap, and the time remaining stops at 0 without going negative.
TEST(DozNapClock, NapsAfterThreeMinutes) {
    DozNapClock clock(100);
    EXPECT_EQ(clock.remaining(250), 30);
    EXPECT_FALSE(clock.tick(279.9));
    EXPECT_TRUE(clock.tick(280));
    EXPECT_FALSE(clock.tick(281));
    EXPECT_EQ(clock.remaining(280), 0);
    EXPECT_TRUE(clock.touch(300));
    EXPECT_EQ(clock.remaining(300), 180);
    EXPECT_FALSE(clock.touch(301));
    EXPECT_EQ(clock.remaining(1000), 0);
}

// Holds and free movement are separate permissions. An inactive window or application stops
// movement but leaves holds animated, while low power or a hidden window turns both off. Less
// motion allows still holds, unless low power applies too.
TEST(DozPermission, MotionAndMoving) {
    using enum DozScenePhase;
    struct Case {
        const char* name;
        DozPermission permission;
        DozMotion holds;
        bool canMove;
    } cases[] = {
        {"all allowed", {}, DozMotion::animated, true},
        {"low power", {.lowPower = true}, DozMotion::off, false},
        {"hidden window", {.scenePhase = background}, DozMotion::off, false},
        {"inactive window", {.scenePhase = inactive}, DozMotion::animated, false},
        {"less motion", {.reduceMotion = true}, DozMotion::still, false},
        {"application inactive", {.appActive = false}, DozMotion::animated, false},
        {"low power beats less motion",
         {.reduceMotion = true, .lowPower = true},
         DozMotion::off,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.permission.holds(), c.holds);
        EXPECT_EQ(c.permission.canMove(), c.canMove);
    }
}

}  // namespace
}  // namespace veltrin
