/*
 * Checks the SSIM scoring against a slow direct computation, closed formulas and hand-computed
 * window layouts, using seeded noise and damaged copies of it. An image is measured in windows,
 * each scored at every position where the 11 × 11 filter fits, and the scores are pooled by
 * position count. Other tests cover pixel layouts, the JSON form of a score and the size limits
 * for comparison rasters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/SSIM.h"

namespace veltrin {
namespace {

using SSIM::Window;

// Packed RGBA noise; `seed` makes the same picture every run.
std::vector<std::uint8_t> noise(std::int64_t width, std::int64_t height, unsigned seed) {
    // The output of mt19937 is fixed by the C++ standard, and taking the remainder directly avoids
    // distribution classes whose results vary between libraries.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width * height * 4));
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random() % 256);
    return bytes;
}

// The reference plus small noise, as a mildly damaged copy.
std::vector<std::uint8_t> damaged(const std::vector<std::uint8_t>& reference, unsigned seed) {
    // random() % 41 − 20 spans −20 to 20; clamping keeps 250 + 20 at 255 instead of wrapping to
    // 14.
    std::mt19937 random(seed);
    auto result = reference;
    for (auto& byte : result)
        byte = static_cast<std::uint8_t>(std::clamp<int>(byte + int(random() % 41) - 20, 0, 255));
    return result;
}

// Direct 2D filtering of one window, for comparison with the row-ring pass.
SSIM::Score directScore(const PixelView& a, const PixelView& b, const Window& w) {
    // Gaussian weights centred on index 5, with 4.5 = 2 × 1.5². The window must be at least 11
    // pixels each way, or count stays 0 and the divisions below give no number.
    double k[11], sum = 0;
    for (int i = 0; i < 11; ++i)
        sum += k[i] = std::exp(-(i - 5) * (i - 5) / 4.5);
    double ssim = 0, low = 0, deficit4 = 0, count = 0;
    for (int c = 0; c < 3; ++c)
        for (std::int64_t y = 0; y + 11 <= w.height; ++y)
            for (std::int64_t x = 0; x + 11 <= w.width; ++x) {
                double mx = 0, my = 0, xx = 0, yy = 0, xy = 0;
                for (int i = 0; i < 11; ++i)
                    for (int j = 0; j < 11; ++j) {
                        const double weight = k[i] * k[j] / (sum * sum);
                        const double p = a.sample(w.x + x + j, w.y + y + i, c);
                        const double q = b.sample(w.x + x + j, w.y + y + i, c);
                        mx += weight * p, my += weight * q;
                        xx += weight * p * p, yy += weight * q * q, xy += weight * p * q;
                    }
                // The constants are the usual SSIM stabilizers (0.01 × 255)² and (0.03 × 255)²,
                // which keep flat or black areas from dividing by zero.
                const double s =
                    (2 * mx * my + 6.5025) * (2 * (xy - mx * my) + 58.5225) /
                    ((mx * mx + my * my + 6.5025) * (xx + yy - mx * mx - my * my + 58.5225));
                ssim += s, low += (mx - my) * (mx - my), count += 1;
                // The fourth power lets a small bad area dominate. A deficit of 0.5 at one
                // position in 16 gives (0.0625 / 16)^0.25 = 0.25, so worstRegions is 0.75 while
                // the mean is still about 0.97.
                deficit4 += std::pow(std::max(0.0, 1 - s), 4);
            }
    return {ssim / count, low / count, 1 - std::pow(deficit4 / count, 0.25)};
}

void expectNear(const SSIM::Score& actual, const SSIM::Score& expected, double tolerance) {
    EXPECT_NEAR(actual.mean, expected.mean, tolerance);
    EXPECT_NEAR(actual.lowFrequencyError, expected.lowFrequencyError, tolerance);
    EXPECT_NEAR(actual.worstRegions, expected.worstRegions, tolerance);
}

// The last window starts at the side minus 1024 and the middle one at half that, both rounded down
// to a multiple of 16: 3000 gives 1976 → 1968 and 988 → 976. 3072 × 3072 gets no windows while
// slightly larger areas do, and neither does an image with a side of 1023. A width of exactly 1024
// repeats column 0.
TEST(SSIM, SampleWindowsSitAtCornersMiddlesAndEdgesOfLargeImages) {
    struct Case {
        std::int64_t width, height;
        std::optional<std::vector<std::int64_t>> xs, ys;
    } cases[] = {
        {4000, 3000, {{0, 1488, 2976}}, {{0, 976, 1968}}},
        {3073, 3072, {{0, 1024, 2048}}, {{0, 1024, 2048}}},
        {1024, 9217, {{0, 0, 0}}, {{0, 4096, 8192}}},
        {3072, 3072, std::nullopt, std::nullopt},
        {1023, 20000, std::nullopt, std::nullopt},
        {20000, 1023, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto windows = SSIM::sampleWindows(c.width, c.height);
        ASSERT_EQ(windows.has_value(), c.xs.has_value());
        if (!windows)
            continue;
        std::vector<Window> expected;
        for (auto y : *c.ys)
            for (auto x : *c.xs)
                expected.push_back({x, y, 1024, 1024});
        EXPECT_EQ(*windows, expected);
    }
}

// Tiles are cut every 1024 pixels and reach 5 past each cut, so neighbours share 10, one less than
// the filter width, and each filter position falls in exactly one tile. A remainder of 255 joins
// the tile before it (1279), while 256 gets its own (1280).
TEST(SSIM, FrameTilesOverlapByTheFilterReachAndAbsorbThinRemainders) {
    struct Case {
        std::int64_t side;
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // begin, end
    } cases[] = {
        {1279, {{0, 1279}}},
        {1280, {{0, 1029}, {1019, 1280}}},
        {2303, {{0, 1029}, {1019, 2303}}},
        {2304, {{0, 1029}, {1019, 2053}, {2043, 2304}}},
        {10, {{0, 10}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        std::vector<Window> expected;
        for (auto [begin, end] : c.spans)
            expected.push_back({begin, 0, end - begin, 50});
        EXPECT_EQ(SSIM::frameTiles(c.side, 50), expected);
    }
    EXPECT_EQ(SSIM::frameTiles(2000, 1200),
              (std::vector<Window>{{0, 0, 1029, 1200}, {1019, 0, 981, 1200}}));
    EXPECT_EQ(SSIM::frameTiles(1280, 1280).size(), 4u);
    EXPECT_EQ(SSIM::frameTiles(1280, 1280)[1], (Window{1019, 0, 261, 1029}));
}

TEST(SSIM, IdenticalImagesScoreExactlyOneEverywhere) {
    auto image = noise(64, 40, 1);
    auto view = PixelView::packedRGBA(image, 64, 40);
    // Includes the smallest allowed window and one ending exactly at the bottom right corner.
    std::vector<Window> windows = {{0, 0, 64, 40}, {3, 5, 11, 11}, {50, 20, 14, 20}};
    auto scores = SSIM::scores(view, view, windows);
    ASSERT_TRUE(scores);
    ASSERT_EQ(scores->size(), 3u);
    for (const auto& score : *scores)
        EXPECT_EQ(score, (SSIM::Score{1, 0, 1}));
    EXPECT_EQ(SSIM::score(view, view), (SSIM::Score{1, 0, 1}));
}

TEST(SSIM, RowRingPassMatchesDirectFiltering) {
    auto a = noise(40, 30, 2);
    auto b = damaged(a, 3);
    auto reference = PixelView::packedRGBA(a, 40, 30);
    auto candidate = PixelView::packedRGBA(b, 40, 30);
    // Windows away from the origin would expose a mix-up between window and image coordinates.
    for (Window window : {Window{0, 0, 40, 30}, Window{7, 4, 11, 11}, Window{2, 9, 30, 21}}) {
        SCOPED_TRACE(window.x);
        auto scores = SSIM::scores(reference, candidate, std::vector{window});
        ASSERT_TRUE(scores);
        expectNear(scores->front(), directScore(reference, candidate, window), 1e-9);
    }
}

TEST(SSIM, FlatImagesFollowTheClosedForm) {
    // With no variance, SSIM reduces to its luminance term and every position agrees.
    std::vector<std::uint8_t> dark(12 * 11 * 4, 100), light(12 * 11 * 4, 110);
    auto score =
        SSIM::score(PixelView::packedRGBA(dark, 12, 11), PixelView::packedRGBA(light, 12, 11));
    ASSERT_TRUE(score);
    const double s = (2 * 100 * 110 + 6.5025) / (100 * 100 + 110 * 110 + 6.5025);
    // s is about 0.9955. The low-frequency error is (110 − 100)² = 100, and with equal deficits
    // everywhere worstRegions equals the mean.
    expectNear(*score, {s, 100, s}, 1e-9);
}

TEST(SSIM, NegativeSimilarityCountsBeyondAFullDeficit) {
    auto a = noise(30, 30, 4);
    auto inverted = a;
    // Inverting turns the covariance negative, which pushes similarity below zero.
    for (auto& byte : inverted)
        byte = static_cast<std::uint8_t>(255 - byte);
    auto score =
        SSIM::score(PixelView::packedRGBA(a, 30, 30), PixelView::packedRGBA(inverted, 30, 30));
    ASSERT_TRUE(score);
    EXPECT_LT(score->mean, 0);
    EXPECT_LT(score->worstRegions, 0);  // a deficit clipped at 1 could not go below 0
}

TEST(SSIM, PoolingWeighsWindowsByTheirPositions) {
    auto a = noise(60, 40, 5);
    auto b = damaged(a, 6);
    auto reference = PixelView::packedRGBA(a, 60, 40);
    auto candidate = PixelView::packedRGBA(b, 60, 40);
    std::vector<Window> windows = {{0, 0, 60, 40}, {10, 10, 11, 11}};
    auto each = SSIM::scores(reference, candidate, windows);
    auto pooled = SSIM::score(reference, candidate, windows);
    ASSERT_TRUE(each && pooled);
    // An 11-pixel filter fits a side n in n − 10 places: 60 × 40 gives 50 × 30 = 1,500 positions
    // and 11 × 11 just one.
    const double big = 50 * 30, small = 1;
    EXPECT_NEAR(pooled->mean, ((*each)[0].mean * big + (*each)[1].mean * small) / (big + small),
                1e-12);
}

// Width 1300 splits into 0–1029 and 1019–1300, with 1,019 and 271 positions across: together
// 1,290, as many as the undivided frame, so none is counted twice.
TEST(SSIM, FrameTilesTogetherMeasureExactlyTheWholeFrame) {
    auto a = noise(1300, 16, 7);
    auto b = damaged(a, 8);
    auto reference = PixelView::packedRGBA(a, 1300, 16);
    auto candidate = PixelView::packedRGBA(b, 1300, 16);
    auto tiled = SSIM::score(reference, candidate);
    auto whole = SSIM::score(reference, candidate, std::vector<Window>{{0, 0, 1300, 16}});
    ASSERT_TRUE(tiled && whole);
    expectNear(*tiled, *whole, 1e-12);
    EXPECT_EQ(SSIM::scores(reference, candidate)->size(), 2u);
}

TEST(SSIM, WindowsTooSmallToFilterGiveNothing) {
    auto a = noise(30, 30, 9);
    auto view = PixelView::packedRGBA(a, 30, 30);
    EXPECT_TRUE(SSIM::scores(view, view, std::vector<Window>{{0, 0, 11, 11}}));
    // One window below 11 pixels on either side voids the whole list, even beside a valid one. An
    // empty list instead gives an empty result.
    for (Window small : {Window{0, 0, 10, 11}, Window{0, 0, 11, 10}}) {
        std::vector<Window> windows = {{0, 0, 30, 30}, small};
        EXPECT_FALSE(SSIM::scores(view, view, windows));
        EXPECT_FALSE(SSIM::score(view, view, windows));
    }
    auto narrow = noise(10, 30, 10);
    auto narrowView = PixelView::packedRGBA(narrow, 10, 30);
    EXPECT_FALSE(SSIM::score(narrowView, narrowView));
    EXPECT_EQ(SSIM::scores(view, view, std::vector<Window>{}), std::vector<SSIM::Score>{});
}

TEST(SSIM, ReadsRedGreenBlueWhereverTheLayoutPutsThem) {
    auto a = noise(20, 20, 11);
    auto b = damaged(a, 12);
    auto asBGR = [](const std::vector<std::uint8_t>& rgba) {
        std::vector<std::uint8_t> bgr;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            bgr.insert(bgr.end(), {rgba[i + 2], rgba[i + 1], rgba[i], 0, 0});  // padded rows
        return bgr;
    };
    auto a2 = asBGR(a), b2 = asBGR(b);
    // Five bytes per pixel with red at offset 2, green at 1 and blue at 0; a row of 20 pixels
    // therefore takes 100 bytes.
    PixelLayout bgrPadded{5, {2, 1, 0}};
    PixelView reference{a2.data(), 20, 20, 100, bgrPadded},
        candidate{b2.data(), 20, 20, 100, bgrPadded};
    // Exact equality holds because both layouts yield the same samples; the alpha byte, dropped in
    // the BGR copy, does not enter the score.
    EXPECT_EQ(SSIM::score(reference, candidate),
              SSIM::score(PixelView::packedRGBA(a, 20, 20), PixelView::packedRGBA(b, 20, 20)));
}

// ordered_json keeps insertion order where plain json would sort the keys. The three values are
// exact in binary, so the round trip can be compared with ==.
TEST(SSIM, ScoreJSONKeepsItsKeyOrderAndNeedsEveryKey) {
    nlohmann::ordered_json json = SSIM::Score{0.5, 2.25, -0.125};
    EXPECT_EQ(json.dump(), R"({"mean":0.5,"lowFrequencyError":2.25,"worstRegions":-0.125})");
    EXPECT_EQ(nlohmann::json::parse(json.dump()).get<SSIM::Score>(),
              (SSIM::Score{0.5, 2.25, -0.125}));
    // A missing key, a string in place of a number and an array in place of an object.
    for (const char* text : {R"({"mean":1,"lowFrequencyError":0})",
                             R"({"mean":1,"lowFrequencyError":0,"worstRegions":"1"})", "[1,0,1]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(nlohmann::json::parse(text).get<SSIM::Score>(), DecodingError);
    }
}

// Width is capped at 1000 first, then the area at 10,000,000 by scaling both sides alike and
// rounding down: 1000 × 20000 shrinks by √0.5 to 707 × 14142. A side that would round to 0 stays
// 1, as for 3000 × 1.
TEST(ComparisonRaster, SizeCapsWidthThenSamples) {
    struct Case {
        std::int64_t width, height;
        ComparisonRaster::Size expected;
    } cases[] = {
        {4000, 3000, {1000, 750}},         {500, 400, {500, 400}},
        {1000, 10000, {1000, 10000}},      {1000, 10001, {999, 10000}},
        {1000, 20000, {707, 14142}},       {3000, 1, {1000, 1}},
        {1, 100'000'000, {1, 31'622'776}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(ComparisonRaster::size(c.width, c.height), c.expected);
    }
}

}  // namespace
}  // namespace veltrin
