/*
 * Checks which samples of each audio packet are heard, given the packet's time, length, discard
 * flag and samples to skip. Packets go one by one through a single object, in order, because what
 * is left to skip and where the last packet ended carry over to the next. An interval holds where
 * the packet's first sample falls, then where playing begins and ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "VeltrinCore/sound/PlayedSound.h"

namespace veltrin {
namespace {

using Packet = PlayedSound::Packet;
using Interval = PlayedSound::Interval;

// What plays of each packet, nothing as {-1, -1, -1}.
std::vector<Interval> played(PlayedSound::Reading reading, const std::vector<Packet>& packets) {
    PlayedSound sound(reading);
    std::vector<Interval> intervals;
    for (const auto& packet : packets)
        intervals.push_back(sound.play(packet).value_or(Interval{-1, -1, -1}));
    return intervals;
}

TEST(PlayedSound, FollowsTheDemuxersTimesFlagsAndSkippedSamples) {
    constexpr Interval none{-1, -1, -1};
    // Of the 1,792 samples to skip, the discarded packet uses up 1,024; the other 768 move the
    // next start from -1,024 to -256. Read in order, a flagged packet still plays, moved from 0 to
    // 1,024 where the last one ended, while a later time such as 3,000 leaves a gap.
    const struct Case {
        const char* name;
        PlayedSound::Reading reading;
        std::vector<Packet> packets;
        std::vector<Interval> played;
    } cases[] = {
        {"an encoder's priming",
         PlayedSound::Reading::edited,
         {{-1024, 1024, true, 1024}, {0, 1024, false, {}}},
         {none, {0, 0, 1024}}},
        // The skip counts the discarded packets' samples too, as FFmpeg's decoders count them.
        {"an edit starting inside a packet",
         PlayedSound::Reading::edited,
         {{-2048, 1024, true, 1792}, {-1024, 1024, false, {}}, {0, 1024, false, {}}},
         {none, {-1024, -256, 0}, {0, 0, 1024}}},
        {"a cut's priming and an overhang",
         PlayedSound::Reading::edited,
         {{0, 1024, false, {}}, {500, 1024, true, {}}, {1000, 1024, false, {}}},
         {{0, 0, 1024}, none, {1000, 1000, 2024}}},
        {"fragments timed early and flagged",
         PlayedSound::Reading::inOrder,
         {{0, 1024, false, {}}, {0, 1024, true, {}}, {3000, 1024, false, {}}},
         {{0, 0, 1024}, {1024, 1024, 2048}, {3000, 3000, 4024}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(played(c.reading, c.packets), c.played);
    }
}

}  // namespace
}  // namespace veltrin
