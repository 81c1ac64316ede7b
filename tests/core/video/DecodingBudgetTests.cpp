#include <gtest/gtest.h>

#include <cstdint>

#include "VeltrinCore/video/DecodingBudget.h"

namespace veltrin {
namespace {

// A movie as its decoder meets it: `edits` times, `unplayed` pictures decoded only to reach
// `played` pictures that play, each of `width` x `height`, sampled `samples` to four pixels of
// `bits`, of `bytes` each (a played one of `playedBytes`).
struct Decoded {
    std::uint64_t width;
    std::uint64_t height;
    std::uint64_t bytes;
    std::uint64_t unplayed;
    std::uint64_t played;
    int edits;
    std::uint64_t playedBytes = 0;  // 0: `bytes`
    std::uint64_t samples = 6;
    std::uint64_t bits = 8;
};

// Whether the budget stops the movie before its last picture.
bool stopped(const Decoded& movie) {
    DecodingBudget budget;
    const DecodingBudget::Picture picture{movie.width, movie.height, movie.samples, movie.bits};
    const auto playedBytes = movie.playedBytes > 0 ? movie.playedBytes : movie.bytes;
    for (int edit = 0; edit < movie.edits; ++edit) {
        for (std::uint64_t i = 0; i < movie.unplayed + movie.played; ++i) {
            const bool plays = i >= movie.unplayed;
            const auto packet = budget.handed(plays ? playedBytes : movie.bytes, plays);
            EXPECT_EQ(budget.gaveBack(packet, picture), plays);
            if (budget.spent())
                return true;
        }
    }
    return false;
}

// Only what the decoder really does counts, and only played pictures, by their area, earn:
// pieces cut from long groups of pictures play, while edits that make the decoder work on
// pictures nobody sees, or bytes a picture does not need, stop within 45 s of one core
// or 24 times what the movie plays.
TEST(DecodingBudget, OnlyPlayedPicturesEarnByTheirArea) {
    struct Case {
        const char* name;
        Decoded movie;
        bool stops;
    } cases[] = {
        {"ten seconds of 1080p with film grain cut at the end of each of ten groups of ten seconds",
         {1920, 1080, 60'000, 225, 25, 10},
         false},
        {"two such pieces of 4K HEVC with film grain", {3840, 2160, 470'000, 225, 25, 2}, false},
        {"an hour of lossless noise, uncut", {640, 480, 460'800, 0, 90'000, 1}, false},
        {"300 edits each decoding 250 4K pictures to play one",
         {3840, 2160, 200, 250, 1, 300},
         true},
        {"the same pictures played at 64 x 64", {64, 64, 200, 250, 1, 300}, false},
        {"20 tenths of a second cut from groups of ten seconds at 1080p",
         {1920, 1080, 60'000, 247, 3, 20},
         true},
        {"a played picture carrying 2 MB of filler between replays of a group of film grain",
         {640, 480, 50'000, 249, 1, 690, 2'000'000},
         true},
        {"a played picture whose packet holds its whole group of 250, played 1,000 times",
         {640, 480, 0, 0, 1, 1000, 12'500'000},
         true},
        {"80 edits each decoding 249 pictures at 4:4:4 and 12 bits to play one",
         {640, 480, 2'000, 249, 1, 80, 0, 12, 12},
         true},
        {"the same at 4:2:0 and 8 bits", {640, 480, 2'000, 249, 1, 80}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stopped(c.movie), c.stops);
    }
}

// Pictures whose decoding costs more than their area says, by their depth and sampling, are
// weighed as FFmpeg really takes to decode them (one thread, bench/decode-cost): 640 x 480 HEVC
// with film grain, 250 pictures in a group, 40 edits each playing its last five, stops before
// what FFmpeg takes on the pictures it decoded passes 40 s of one core, which leaves the rest of
// a minute to the threads that decode them and what the program does with what plays.
TEST(DecodingBudget, DeepPicturesStopWithinWhatDecodingThemReallyTakes) {
    constexpr double mostSeconds = 40;
    struct Case {
        const char* name;
        std::uint64_t samples;
        std::uint64_t bits;
        std::uint64_t bytes;        // a picture's mean
        std::uint64_t nanoseconds;  // FFmpeg's mean for one
    } cases[] = {
        {"4:4:4 at 12 bits", 12, 12, 34'439, 12'210'634},
        {"4:2:0 at 10 bits", 6, 10, 35'431, 5'763'982},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodingBudget budget;
        const DecodingBudget::Picture picture{640, 480, c.samples, c.bits};
        double seconds = 0;
        for (int edit = 0; edit < 40 && !budget.spent(); ++edit) {
            for (int i = 0; i < 250 && !budget.spent(); ++i) {
                const bool plays = i >= 245;
                budget.gaveBack(budget.handed(c.bytes, plays), picture);
                seconds += static_cast<double>(c.nanoseconds) / 1e9;
            }
        }
        EXPECT_TRUE(budget.spent());
        EXPECT_LT(seconds, mostSeconds);
    }
}

TEST(DecodingBudget, PicturesWeighByTheirSamples) {
    const auto weight = [](std::uint64_t samples, std::uint64_t bits) {
        return DecodingBudget::pictureWeight({3840, 2160, samples, bits});
    };
    EXPECT_EQ(weight(6, 8), 3840u * 2160u * DecodingBudget::pixelNanoseconds);
    EXPECT_EQ(weight(4, 8), weight(6, 8));
    EXPECT_EQ(weight(12, 10), weight(6, 8) * 3);
    EXPECT_EQ(weight(12, 12), weight(6, 8) * 15 / 2);
    EXPECT_EQ(DecodingBudget::rawBytes({3840, 2160, 6, 8}), 3840u * 2160u * 3 / 2);
    EXPECT_EQ(DecodingBudget::rawBytes({3840, 2160, 12, 12}), 3840u * 2160u * 6);
}

// A played packet whose picture never comes out earns nothing, and its bytes count whole.
TEST(DecodingBudget, APlayedPacketThatGivesNoPictureCountsItsBytes) {
    DecodingBudget budget;
    int handed = 0;
    while (!budget.spent() && handed < 1000) {
        budget.handed(10'000'000, true);
        ++handed;
    }
    EXPECT_TRUE(budget.spent());
    EXPECT_LT(handed, 100);
    EXPECT_FALSE(budget.gaveBack(1, {64, 64}));
}

}  // namespace
}  // namespace veltrin
