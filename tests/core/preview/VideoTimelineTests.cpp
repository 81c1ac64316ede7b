/*
 * Checks the arithmetic between seconds and frames of a video. Positions become frame numbers, and
 * frames become seek targets slightly after the frame's start; snapping and stepping give such
 * targets too. Bad durations, rates and positions are replaced by usable values first, so the
 * results stay within the video. The clock labels are checked at the end.
 */
#include "VeltrinCore/preview/VideoTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A duration that is negative or not finite becomes 0, and a rate below 1 or not finite becomes
// 30; exactly 1 is kept.
TEST(VideoTimeline, NormalisesDurationAndRate) {
    static const struct {
        double duration, fps, wantDuration, wantFps;
    } cases[] = {
        {-1, 0.5, 0, 30}, {0, inf, 0, 30}, {inf, nan, 0, 30}, {nan, 1, 0, 1}, {2.5, 24, 2.5, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.duration << " s at " << c.fps);
        VideoTimeline timeline(c.duration, c.fps);
        EXPECT_EQ(timeline.duration(), c.wantDuration);
        EXPECT_EQ(timeline.fps(), c.wantFps);
    }
}

TEST(VideoTimeline, FramesAndSeekTargetsOfTenSecondsAtThirty) {
    VideoTimeline timeline(10, 30);
    // Frames count from zero, so 10 × 30 = 300 frames end at 299.
    EXPECT_EQ(timeline.lastFrame(), 299);
    static const struct {
        double position;
        std::int64_t frame;
    } frames[] = {{9.99, 299}, {20, 299}, {-1, 0}, {nan, 0}, {inf, 0}, {5.0, 150}};
    for (const auto& c : frames) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(timeline.frame(c.position), c.frame);
    }
    // The extra millisecond puts a seek inside the frame instead of on the border with the one
    // before.
    EXPECT_DOUBLE_EQ(timeline.time(0), 0.001);
    EXPECT_DOUBLE_EQ(timeline.time(299), 299.0 / 30 + 0.001);
    EXPECT_EQ(timeline.time(1000), timeline.time(299));
    EXPECT_EQ(timeline.time(-5), timeline.time(0));
    EXPECT_DOUBLE_EQ(timeline.snapped(5.0), 5.001);
    // Steps go by frame, not by time: 5.001 is frame 150, and 149 / 30 + 0.001 = 4.967667.
    EXPECT_NEAR(timeline.stepped(5.001, -1), 4.967667, 1e-6);
    EXPECT_NEAR(timeline.stepped(5.001, 1), 5.034333, 1e-6);
    EXPECT_EQ(timeline.stepped(0, -1), timeline.time(0));
    // Adding the largest or smallest step to a frame number could overflow, so the step has to
    // stop at the last or first frame.
    EXPECT_EQ(timeline.stepped(9.99, std::numeric_limits<std::int64_t>::max()), timeline.time(299));
    EXPECT_EQ(timeline.stepped(9.99, std::numeric_limits<std::int64_t>::min()), timeline.time(0));
    // Half a frame at 30 fps.
    EXPECT_NEAR(timeline.allowedDrift(), 1.0 / 60, 1e-12);
}

TEST(VideoTimeline, EmptyTimelineMapsEverythingToTheStart) {
    VideoTimeline timeline(0, 30);
    EXPECT_EQ(timeline.lastFrame(), 0);
    EXPECT_EQ(timeline.frame(7), 0);
    // No millisecond is added here, as it would lie past the end.
    EXPECT_EQ(timeline.time(12), 0);
    EXPECT_EQ(timeline.stepped(3, 4), 0);
}

TEST(VideoTimeline, ATargetStaysHalfAMillisecondBeforeTheEnd) {
    VideoTimeline timeline(0.0341, 30);  // two frames, the second barely begun
    EXPECT_EQ(timeline.lastFrame(), 1);
    // 1 / 30 + 0.001 = 0.034333 would pass the end at 0.0341, so the target is held back to
    // 0.0336.
    EXPECT_DOUBLE_EQ(timeline.time(1), 0.0341 - 0.0005);
}

// Seconds are cut, not rounded, so 59.9 still reads 0:59, and hours appear from 3600 on. Negative
// or non-finite input reads 0:00. Huge values are capped: the label for 1e30 stands for 1e15
// seconds.
TEST(VideoTimeline, ClockLabels) {
    static const struct {
        double seconds;
        const char* text;
    } cases[] = {{-3, "0:00"},      {0, "0:00"},       {inf, "0:00"},
                 {nan, "0:00"},     {59.9, "0:59"},    {3599.5, "59:59"},
                 {3600, "1:00:00"}, {3725, "1:02:05"}, {1e30, "277777777777:46:40"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(VideoTimeline::label(c.seconds), c.text);
    }
    EXPECT_EQ(VideoTimeline(200, 30).spoken(65), "1:05 of 3:20");
}

}  // namespace
}  // namespace veltrin
