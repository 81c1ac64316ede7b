/*
 * Checks whether a video's sound is copied or encoded again, and with which channels, sample rate
 * and bit rate. The first test covers the ordinary choice, the second the one made after that
 * choice's sound was refused. Both fill a probe with one audio track and compare the whole result,
 * whose first field tells whether the sound is copied.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/sound/AudioChoice.h"

namespace veltrin {
namespace {

TEST(AudioChoice, CopiesSmallAACAndReEncodesTheRest) {
    // Kilobits per second: 128 is the rate to encode stereo at, 160 the highest at which AAC is
    // still copied.
    const VideoRules::Audio rules{128, 160};
    // A bit rate of 0 means unknown and rules out a copy, as do more than two channels. Mono gets
    // three quarters of the stereo rate, 96,000 of 128,000. A sample rate of 22,050 is raised to
    // 32,000, 96,000 lowered to 48,000, and an unknown one becomes 48,000. A copy carries the
    // encoding bit rate as well, not its source's.
    struct Case {
        const char* name;
        bool aac;
        std::int64_t channels;
        std::int64_t bits;
        std::int64_t rate;
        AudioChoice expected;
    } cases[] = {
        {"stereo AAC 128k", true, 2, 128'000, 44'100, {true, 2, 44'100, 128'000}},
        {"stereo AAC at the limit", true, 2, 160'000, 48'000, {true, 2, 48'000, 128'000}},
        {"stereo AAC 192k", true, 2, 192'000, 48'000, {false, 2, 48'000, 128'000}},
        {"AAC of unknown rate", true, 2, 0, 48'000, {false, 2, 48'000, 128'000}},
        {"5.1 AAC", true, 6, 128'000, 48'000, {false, 2, 48'000, 128'000}},
        {"mono PCM", false, 1, 705'600, 44'100, {false, 1, 44'100, 96'000}},
        {"22,050 Hz", false, 2, 0, 22'050, {false, 2, 32'000, 128'000}},
        {"96,000 Hz", false, 2, 0, 96'000, {false, 2, 48'000, 128'000}},
        {"unknown rate", false, 2, 0, 0, {false, 2, 48'000, 128'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoProbe probe{};
        probe.audioTracks = 1;
        probe.audioIsAAC = c.aac;
        probe.audioChannels = c.channels;
        probe.audioBitsPerSecond = c.bits;
        EXPECT_EQ(AudioChoice::decide(probe, rules, c.rate), c.expected);
    }
}

// Once the encoder's sound at the rules' rate is refused: AAC an MP4 copy takes is kept whatever
// its rate, the rest encoded at half as much again the rate, its peaks held.
TEST(AudioChoice, FallsBackToTheSourcesAACOrAHigherRate) {
    const VideoRules::Audio rules{128, 160};
    // Half as much again makes 192,000 of 128,000 for stereo and 144,000 of 96,000 for mono. Six
    // channels still rule out a copy.
    struct Case {
        const char* name;
        bool aac;
        std::int64_t channels;
        std::int64_t bits;
        AudioChoice expected;
    } cases[] = {
        {"stereo AAC 192k", true, 2, 192'000, {true, 2, 48'000, 192'000, true}},
        {"AAC of unknown rate", true, 2, 0, {true, 2, 48'000, 192'000, true}},
        {"mono AAC 320k", true, 1, 320'000, {true, 1, 48'000, 144'000, true}},
        {"5.1 AAC", true, 6, 384'000, {false, 2, 48'000, 192'000, true}},
        {"mono PCM", false, 1, 768'000, {false, 1, 48'000, 144'000, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoProbe probe{};
        probe.audioTracks = 1;
        probe.audioIsAAC = c.aac;
        probe.audioChannels = c.channels;
        probe.audioBitsPerSecond = c.bits;
        EXPECT_EQ(AudioChoice::fallback(probe, rules, 48'000), c.expected);
    }
}

}  // namespace
}  // namespace veltrin
