#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <numeric>
#include <vector>

#include "VeltrinCore/video/EditPasses.h"

namespace veltrin {
namespace {

using EditPasses::Sent;
using EditPasses::Step;

// An edit as FFmpeg's demuxer sends it: the samples from `key` to `last`, of which those from
// `firstPlayed` to `lastPlayed` play.
struct Edit {
    std::size_t key;
    std::size_t firstPlayed;
    std::size_t lastPlayed;
    std::size_t last;
};

std::vector<Sent> sentFor(const std::vector<Edit>& edits) {
    std::vector<Sent> sent;
    for (const auto& edit : edits) {
        for (auto sample = edit.key; sample <= edit.last; ++sample)
            sent.push_back({sample, sample >= edit.firstPlayed && sample <= edit.lastPlayed});
    }
    return sent;
}

// Presentation in decoding order: a track without reordered pictures.
std::vector<std::int64_t> inOrder(std::size_t samples) {
    std::vector<std::int64_t> times(samples);
    std::iota(times.begin(), times.end(), 0);
    return times;
}

// How many times each sample is decoded, and how many times the decoder begins afresh.
struct Decoded {
    std::map<std::size_t, int> times;
    int restarts = 0;
    int most() const {
        int most = 0;
        for (const auto& [sample, count] : times)
            most = std::max(most, count);
        return most;
    }
};

Decoded decodedBy(const std::vector<Sent>& sent, const std::vector<Step>& steps) {
    Decoded decoded;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (steps[i] != Step::pass)
            ++decoded.times[sent[i].sample];
        decoded.restarts += steps[i] == Step::restart;
    }
    return decoded;
}

// Pieces cut forwards from long groups of pictures, as a phone, a camera or an editor cuts them,
// decode each picture once, however often the demuxer sends the group; a piece that jumps back,
// or plays again what was played, decodes the group it lands in once more.
TEST(EditPasses, EachPictureIsDecodedOnceWhereTheEditsPlayForwards) {
    // Three groups of 100 samples, keys at 0, 100 and 200.
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        int mostDecodes;
        int restarts;
        std::size_t decodedSamples;
    } cases[] = {
        {"three pieces of one group, each sent from its key and on to the next key",
         {{0, 10, 19, 100}, {0, 40, 49, 100}, {0, 80, 89, 100}},
         1,
         0,
         90},
        {"pieces across groups, each sent on to the key after the next; the last begins afresh "
         "at its key, past the samples between",
         {{0, 90, 109, 200}, {100, 150, 159, 299}, {200, 250, 259, 299}},
         1,
         1,
         220},
        {"a piece in a later group: the samples between are never decoded",
         {{0, 10, 19, 100}, {200, 250, 259, 299}},
         1,
         1,
         80},
        {"a piece that jumps back into its group", {{0, 40, 49, 100}, {0, 10, 19, 100}}, 2, 1, 50},
        {"a piece played twice", {{0, 40, 49, 100}, {0, 40, 49, 100}}, 2, 1, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sent = sentFor(c.edits);
        const auto decoded = decodedBy(sent, EditPasses::steps(sent, inOrder(300)));
        EXPECT_EQ(decoded.most(), c.mostDecodes);
        EXPECT_EQ(decoded.restarts, c.restarts);
        EXPECT_EQ(decoded.times.size(), c.decodedSamples);
        // Every played picture is decoded.
        for (const auto& s : sent) {
            if (s.plays) {
                EXPECT_TRUE(decoded.times.count(s.sample)) << s.sample;
            }
        }
    }
}

// Where pictures are presented in another order than decoded (B-frames), an edit that plays a
// picture presented before one already played begins afresh, though it is decoded after it:
// going on would hand it out before the picture it follows on the movie's timeline.
TEST(EditPasses, AnEditPlayingAnEarlierPresentedPictureBeginsAfresh) {
    // Decoding order I0 P3 B1 B2 P6 B4 B5, presented 0 3 1 2 6 4 5.
    const std::vector<std::int64_t> presented{0, 3, 1, 2, 6, 4, 5};
    const std::vector<Sent> laterPresented{{0, false}, {1, true},  {0, false}, {1, false},
                                           {2, false}, {3, false}, {4, true}};
    const std::vector<Sent> earlierPresented{
        {0, false}, {1, true}, {0, false}, {1, false}, {2, true}};
    const auto on = EditPasses::steps(laterPresented, presented);
    EXPECT_EQ(decodedBy(laterPresented, on).restarts, 0);
    EXPECT_EQ(decodedBy(laterPresented, on).most(), 1);
    EXPECT_EQ(decodedBy(earlierPresented, EditPasses::steps(earlierPresented, presented)).restarts,
              1);
}

// A played sample whose time the tables do not give is never gone on to.
TEST(EditPasses, AnEditOfUnknownTimesBeginsAfresh) {
    const auto sent = sentFor({{0, 10, 19, 100}, {0, 40, 49, 100}});
    EXPECT_EQ(decodedBy(sent, EditPasses::steps(sent, inOrder(30))).restarts, 1);
}

}  // namespace
}  // namespace veltrin
