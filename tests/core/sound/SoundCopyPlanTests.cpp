#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "VeltrinCore/sound/SoundCopyPlan.h"

namespace veltrin {
namespace {

using Write = SoundCopyPlan::Write;

// A packet of 100 ticks and what plays of it, by the time it starts (nothing: it only primes
// the decoder).
struct Packet {
    std::optional<std::int64_t> start;
    std::int64_t skip = 0;
};

std::optional<SoundCopyPlan::Plan> planned(const SoundCopyPlan::Window& window,
                                           const std::vector<Packet>& packets) {
    SoundCopyPlan plan(window);
    for (const auto& packet : packets) {
        std::optional<PlayedSound::Interval> played;
        if (packet.start)
            played = {*packet.start, *packet.start + packet.skip, *packet.start + 100};
        plan.add(100, played);
    }
    return plan.plan();
}

TEST(SoundCopyPlan, CopiesWhatPlaysUnderThePictureWithWhatPrimesTheDecoder) {
    // From 0 to 1000 ticks; packets within 2 ticks follow one another; up to 200 ticks of
    // packets prime the decoder, written 10 ticks or more after the start of a late sound.
    const SoundCopyPlan::Window window{0, 1000, 2, 200, 10};
    const struct Case {
        const char* name;
        SoundCopyPlan::Window window;
        std::vector<Packet> packets;
        std::vector<Write> writes;
        std::int64_t start;
    } cases[] = {
        {"an encoder's priming skipped",
         window,
         {{-100, 100}, {0}, {100}},
         {{0, -100}, {1, 0}, {2, 100}},
         0},
        {"a cut on a packet's edge, its priming left out",
         window,
         {{0}, {}, {}, {100}, {201}},
         {{0, 0}, {3, 100}, {4, 200}},
         0},
        {"a picture that starts later: 200 ticks of what plays before it prime the decoder",
         {350, 1350, 2, 200, 10},
         {{0}, {100}, {200}, {300}, {400}},
         {{1, -250}, {2, -150}, {3, -50}, {4, 50}},
         -50},
        {"sound 150 ticks late: only what fits before it primes the decoder",
         window,
         {{}, {}, {150}, {250}},
         {{1, 50}, {2, 150}, {3, 250}},
         150},
        {"a packet past the picture's end left out",
         window,
         {{800}, {900}, {1000}},
         {{0, 800}, {1, 900}},
         800},
        {"nothing under the picture", window, {{1000}, {1100}}, {}, 0},
        {"joins a tick off either way",
         window,
         {{0}, {101}, {199}, {301}},
         {{0, 0}, {1, 100}, {2, 200}, {3, 300}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = planned(c.window, c.packets);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->writes, c.writes);
        EXPECT_EQ(plan->start, c.start);
    }
}

// Whole packets cannot leave part of one out or play nothing between two, and joins each
// within the tolerance cannot add up past it.
TEST(SoundCopyPlan, RefusesSoundThatPacketsDoNotFollow) {
    const SoundCopyPlan::Window window{0, 1000, 2, 200, 10};
    const struct Case {
        const char* name;
        std::vector<Packet> packets;
    } cases[] = {
        {"an overhang", {{0}, {}, {97}}},
        {"a gap", {{0}, {103}}},
        {"a packet after the first skipping samples", {{0}, {100, 20}}},
        {"three joins a tick short each", {{0}, {99}, {198}, {297}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(planned(window, c.packets));
    }
}

}  // namespace
}  // namespace veltrin
