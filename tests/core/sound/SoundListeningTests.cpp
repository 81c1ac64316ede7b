#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "VeltrinCore/sound/SoundListening.h"
#include "WhiteNoise.h"

namespace veltrin {
namespace {

using Kind = SoundListening::Difference::Kind;

constexpr int rate = 32000;
constexpr double floor = 0.003;

// `sound` with samples [from, to) replaced by `by` (from the same place).
std::vector<float> replaced(std::vector<float> sound, std::size_t from, std::size_t to,
                            const std::vector<float>& by) {
    std::copy(by.begin() + from, by.begin() + to, sound.begin() + from);
    return sound;
}

std::vector<float> scaled(std::vector<float> sound, float by) {
    for (auto& sample : sound)
        sample *= by;
    return sound;
}

// Half a second in step (frames of 10 ms from its start), fed as two stretches of a quarter second
// each, so that what lies across their join is heard whole.
TEST(SoundListening, HearsDropoutsOtherSoundAndLevels) {
    const std::size_t half = rate / 2;
    const auto source = testing::whiteNoise(half, 1);
    const std::vector<float> silence(half);
    const struct Case {
        const char* name;
        std::vector<float> copy;
        std::optional<Kind> heard;
        std::int64_t at = 0;
        std::int64_t length = 0;
    } cases[] = {
        {"the same", source, {}},
        {"2 dB quieter", scaled(source, 0.8f), {}},
        {"20 ms of silence: a codec's edge", replaced(source, 3000, 3480, silence), {}},
        {"50 ms of silence across the join", replaced(source, 5280, 6480, silence), Kind::silent,
         5280, 1200},
        {"0.2 s of other sound", replaced(source, 2400, 7200, testing::whiteNoise(half, 2)),
         Kind::unlike, 2400, 4800},
        {"18 dB quieter", scaled(source, 0.126f), Kind::quieter, 0, half / 2},
        {"5 dB louder", scaled(source, 1.78f), Kind::louder, 0, half / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundListening listening(rate);
        const std::span<const float> heard(source), played(c.copy);
        auto found = listening.hear(heard.first(half / 2), played.first(half / 2), 0, floor);
        if (!found)
            found = listening.hear(heard.last(half / 2), played.last(half / 2), half / 2, floor);
        if (!found)
            found = listening.finish();
        ASSERT_EQ(found.has_value(), c.heard.has_value());
        if (found) {
            EXPECT_EQ(found->kind, *c.heard);
            // Other sound is told in pieces of 0.1 s every 0.05 s.
            EXPECT_NEAR(found->at, c.at, rate / 20);
            EXPECT_NEAR(found->length, c.length, rate / 10);
        }
    }
}

// Sound under the floor is too faint to judge, whatever the copy plays there.
TEST(SoundListening, LeavesSoundUnderTheFloor) {
    const std::size_t count = rate / 4;
    SoundListening listening(rate);
    EXPECT_FALSE(listening.hear(scaled(testing::whiteNoise(count, 1), 0.005f),
                                testing::whiteNoise(count, 2), 0, floor));
    EXPECT_FALSE(listening.finish());
}

}  // namespace
}  // namespace veltrin
