#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "VeltrinCore/video/DecodingBudget.h"

namespace veltrin {
namespace {

// A movie as its decoder meets it: a group of `pictures` pictures of `width` x `height`, sampled
// `samples` to four pixels of `bits`, its key picture of `keyBytes` and the others of `bytes`,
// decoded whole `passes` times over, among `groups` such groups the edits send; FFmpeg takes
// `keySeconds` and `seconds` of one core to decode each.
struct Movie {
    std::uint64_t width;
    std::uint64_t height;
    std::uint64_t keyBytes;
    std::uint64_t bytes;
    int pictures;
    int passes;
    double keySeconds;
    double seconds;
    std::uint64_t samples = 6;
    std::uint64_t bits = 8;
    std::uint64_t groups = 1;
};

// The seconds of one core FFmpeg took on the pictures decoded before the budget stopped the
// movie; nothing when it never did.
std::optional<double> stoppedAfter(const Movie& movie) {
    const DecodingBudget::Picture picture{movie.width, movie.height, movie.samples, movie.bits};
    const auto pictures = static_cast<std::uint64_t>(movie.pictures);
    DecodingBudget budget(DecodingBudget::onceWeight(
        movie.groups * pictures, movie.groups * (movie.keyBytes + (pictures - 1) * movie.bytes),
        picture));
    double seconds = 0;
    for (int pass = 0; pass < movie.passes; ++pass) {
        for (int i = 0; i < movie.pictures; ++i) {
            budget.handed(i == 0 ? movie.keyBytes : movie.bytes, static_cast<unsigned>(pass));
            if (budget.spent())
                return seconds;
            budget.gaveBack(picture);
            seconds += i == 0 ? movie.keySeconds : movie.seconds;
        }
    }
    return std::nullopt;
}

// Decoding a file once is free of the bound, however costly, and so is decoding a group again
// the few times a real edit list lands in it; pictures decoded many times over are stopped
// within 30 s of one core, however little the edits play and whatever size the pictures come
// out at.
TEST(DecodingBudget, OnlyDecodingTheSamePicturesManyTimesOverIsWeighed) {
    constexpr double mostSeconds = 30;
    struct Case {
        const char* name;
        Movie movie;
        bool stops;
    } cases[] = {
        {"an hour of 4K HEVC with film grain, decoded once",
         {3840, 2160, 900'000, 470'000, 216'000, 1, 0.3, 0.2, 6, 10},
         false},
        {"a group of ten seconds of 1080p that pieces land in four times",
         {1920, 1080, 500'000, 66'000, 300, 4, 0.05, 0.02},
         false},
        {"a group of a second of 4K HEVC that thirty pieces land in seven times",
         {3840, 2160, 900'000, 210'000, 30, 7, 0.3, 0.1, 6, 10},
         false},
        {"one of five groups of eight seconds of 1080p HEVC that thirty pieces land in nine times",
         {1920, 1080, 540'000, 84'000, 240, 9, 0.05, 0.023, 6, 10, 5},
         false},
        {"a 4K key picture of lossless noise and three skip pictures, sent for 300 edits",
         {3840, 2160, 11'387'404, 238, 4, 300, 1.83, 0.003},
         true},
        {"a group of 250 pictures of film grain at 640 x 480, sent for 560 edits",
         {640, 480, 120'000, 50'000, 250, 560, 0.01, 0.006},
         true},
        {"a flat group of 250 4K pictures, played whole 1,000 times",
         {3840, 2160, 30'000, 20, 250, 1000, 0.02, 0.003},
         true},
        {"a group of 250 pictures at 4:4:4 and 12 bits, sent for 80 edits",
         {640, 480, 60'000, 34'439, 250, 80, 0.02, 0.0122, 12, 12},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stopped = stoppedAfter(c.movie);
        EXPECT_EQ(stopped.has_value(), c.stops);
        if (stopped) {
            EXPECT_LT(*stopped, mostSeconds);
        }
    }
}

// A picture decoded again weighs as the largest the decoder coded yet, though its packet is
// small: 4K pictures that come out cropped small are weighed at the size they were decoded at.
TEST(DecodingBudget, PicturesDecodedAgainWeighAtTheLargestSizeCoded) {
    const auto passesUntilSpent = [](std::uint64_t width, std::uint64_t height) {
        DecodingBudget budget;
        budget.gaveBack({width, height});
        int decoded = 0;
        while (!budget.spent() && decoded < 1'000'000) {
            budget.handed(100, DecodingBudget::freeDecodes);
            ++decoded;
        }
        return decoded;
    };
    EXPECT_LT(passesUntilSpent(3840, 2160), 400);
    EXPECT_GT(passesUntilSpent(64, 64), 250'000);
}

TEST(DecodingBudget, PicturesWeighByTheirSamples) {
    const auto weight = [](std::uint64_t samples, std::uint64_t bits) {
        return DecodingBudget::pictureWeight({3840, 2160, samples, bits});
    };
    EXPECT_EQ(weight(6, 8), 3840u * 2160u * DecodingBudget::pixelNanoseconds);
    EXPECT_EQ(weight(4, 8), weight(6, 8));
    EXPECT_EQ(weight(12, 10), weight(6, 8) * 3);
    EXPECT_EQ(weight(12, 12), weight(6, 8) * 15 / 2);
}

}  // namespace
}  // namespace veltrin
