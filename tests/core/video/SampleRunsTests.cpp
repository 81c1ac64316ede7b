/*
 * Checks how SampleRuns tells, from the listed starts of a track's samples, whether a sample sent
 * breaks off from the one before it. Each answer depends on the calls made earlier on the same
 * object, until forget() drops them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "VeltrinCore/video/tables/SampleRuns.h"

namespace veltrin {
namespace {

// A sample sent: where it starts, whether it is a key sample, and whether it starts a run.
struct Sent {
    // Signed, unlike the track's own starts, so that a case can send -1, which no sample has.
    std::int64_t start;
    bool key;
    bool startsRun;
};

TEST(SampleRuns, TellsAJumpWithinTheTrackFromAStreamThatGoesOn) {
    const std::vector<std::uint64_t> inOrder{100, 110, 120, 200, 210, 220, 300};
    const struct {
        const char* name;
        // In the track's order, which need not rise: with 300, 310, 100, 110, passing from 310 to
        // 100 goes on, while 110 to 300 starts a run.
        std::vector<std::uint64_t> starts;
        std::vector<Sent> sent;
    } cases[] = {
        {"a stream that goes on, over chunks",
         inOrder,
         {{100, true, false}, {110, false, false}, {120, false, false}, {200, true, false}}},
        {"back to an earlier key sample",
         inOrder,
         {{200, true, false}, {210, false, false}, {220, false, false}, {100, true, true}}},
        {"on to a key sample past others", inOrder, {{100, true, false}, {200, true, true}}},
        {"the same key sample again",
         inOrder,
         {{200, true, false}, {210, false, false}, {200, true, true}}},
        {"a jump to a sample that is no key", inOrder, {{100, true, false}, {210, false, false}}},
        {"a sample where the track has none, and the next",
         inOrder,
         {{100, true, false}, {105, true, false}, {200, true, false}, {-1, true, false}}},
        {"chunks laid out out of the track's order",
         {300, 310, 100, 110},
         {{300, true, false},
          {310, false, false},
          {100, true, false},
          {110, false, false},
          {300, true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleRuns runs(c.starts);
        for (const auto& sent : c.sent) {
            SCOPED_TRACE(sent.start);
            EXPECT_EQ(runs.startsRun(sent.start, sent.key), sent.startsRun);
        }
    }
}

TEST(SampleRuns, FollowsNothingAfterASeek) {
    SampleRuns runs({100, 110, 200});
    EXPECT_FALSE(runs.startsRun(100, true));
    runs.forget();
    // Straight after 100 this would skip 110 and start a run; once forgotten, there is nothing to
    // jump from.
    EXPECT_FALSE(runs.startsRun(200, true));
    // The 200 just sent is remembered again, so going back counts as a jump.
    EXPECT_TRUE(runs.startsRun(100, true));
}

}  // namespace
}  // namespace veltrin
