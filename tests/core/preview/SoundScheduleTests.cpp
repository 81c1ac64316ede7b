#include "VeltrinCore/preview/SoundSchedule.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltrin {
namespace {

// At 1000 frames a second, pictures starting at 10.15 s of the clock; a steady output holding
// 0.1 s at 11.0 s has handed over 1.1 s (0.15 s of it silence) and played 1.0 s.
TEST(SoundSchedule, PadsOrSkipsSoThatTheNextSoundFrameIsHeardOnTime) {
    SoundSchedule schedule(10.15, 1000);
    static const struct {
        const char* name;
        double now;
        std::int64_t handed;
        std::int64_t sound;
        double heard;
        std::int64_t correction;
    } cases[] = {
        {"the first hand-over waits for the pictures", 10.0, 0, 0, 0, 150},
        {"the wait is queued", 10.0, 150, 0, 0, 0},
        {"in step behind a queue", 11.0, 1100, 950, 1.0, 0},
        {"the output lags more than it said at first", 11.0, 1100, 950, 0.9, -100},
        {"the output ran dry while the clock went on", 11.3, 1100, 950, 1.1, -200},
        {"sound ahead of its pictures", 11.0, 1100, 1000, 1.0, 50},
        {"35 ms ahead is let be", 11.0, 1100, 985, 1.0, 0},
        {"35 ms behind is let be", 11.0, 1100, 915, 1.0, 0},
        {"a report stuck at nothing counts as the longest queue", 11.0, 1150, 1000, 0, -350},
        {"a report that is not a number counts as nothing", 10.0, 150, 0,
         std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(schedule.correction(c.now, c.handed, c.sound, c.heard), c.correction);
    }
}

}  // namespace
}  // namespace veltrin
