/*
 * Exercises the fine-detail comparison on small synthetic RGBA rasters and on hand-built measures,
 * then the time rule that decides whether detail work may still start. A comparison yields two
 * measures: the detail found in the first raster and the part of it that the second still holds.
 * Each has one luma and one colour energy per whole 32 x 32 tile, plus histograms of block
 * energies from which the grain is estimated. The retention verdict then reads both measures.
 * Expected energies are exact integers in thousandths of a level, so a change of weights, block
 * size or rounding shows up here.
 */
#include <gtest/gtest.h>

#include <random>

#include "VeltrinCore/quality/FineDetail.h"

namespace veltrin {
namespace {

using FineDetail::Measure;

// Packed RGBA: a flat background crossed by sharp coloured bars and a noisy patch, like a page
// with lettering and a small photo.
std::vector<std::uint8_t> picture(std::int64_t width, std::int64_t height) {
    // The fixed seed makes every call with the same size return the same bytes, so results from
    // separate calls can be compared. Numbers are drawn only inside the noisy patch.
    std::mt19937 random(1);
    // Alpha is filled with 230 as well and is never overwritten below.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width * height * 4), 230);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            auto* p = &bytes[static_cast<std::size_t>((y * width + x) * 4)];
            // Two-pixel bars repeat every 7 pixels, which does not divide 32, so they fall at
            // different offsets in neighbouring tiles.
            if (x % 7 < 2)
                p[0] = 20, p[1] = 40, p[2] = 200;
            // Runs after the bars and overwrites them in the lower left quarter. All three
            // channels get one value, so the noise is grey and adds brightness detail but no hue
            // of its own.
            if (y > height / 2 && x < width / 2)
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(random() % 256);
        }
    return bytes;
}

FineDetail::Comparison compare(const std::vector<std::uint8_t>& a,
                               const std::vector<std::uint8_t>& b, std::int64_t width,
                               std::int64_t height) {
    return FineDetail::compare(a, b, width, height);
}

bool allZero(const std::vector<std::int64_t>& values) {
    return std::all_of(values.begin(), values.end(), [](auto v) { return v == 0; });
}

TEST(FineDetail, IdenticalRastersKeepEverything) {
    auto image = picture(100, 70);
    auto [before, kept] = compare(image, image, 100, 70);
    // Only whole tiles count: 100 / 32 gives 3 columns and 70 / 32 gives 2 rows, hence the 6
    // entries below.
    EXPECT_EQ(before.columns, 3);
    EXPECT_EQ(before.luma.size(), 6u);
    EXPECT_FALSE(allZero(before.luma));
    EXPECT_FALSE(allZero(before.colour));
    EXPECT_EQ(kept, before);
    EXPECT_TRUE(FineDetail::isRetained(before, kept));
}

TEST(FineDetail, ARedBlueEdgeHasTheEnergiesWorkedOutByHand) {
    // Red on the left half, blue on the right: one vertical edge between colour blocks 3 and 4.
    std::vector<std::uint8_t> image;
    // 32 x 32 pixels is exactly one tile, so each energy list has a single entry and the edge lies
    // between x = 15 and x = 16.
    for (int i = 0; i < 32 * 32; ++i)
        image.insert(image.end(), {i % 32 < 16 ? std::uint8_t{255} : std::uint8_t{0}, 0,
                                   i % 32 < 16 ? std::uint8_t{0} : std::uint8_t{255}, 255});
    auto [before, kept] = compare(image, image, 32, 32);
    // Luma 76245 against 29070 on each of 32 rows.
    EXPECT_EQ(before.luma, std::vector<std::int64_t>{32 * 47175});
    // Cb -43002 against 127424 and Cr 127452 against -20726, summed over 16 pixels a block,
    // quartered, on 8 block rows.
    EXPECT_EQ(before.colour, std::vector<std::int64_t>{8 * (16 * (170426 + 148178) / 4)});
    FineDetail::Histogram luma{}, colour{};
    // The tile holds 64 blocks of 4 x 4 pixels. Only the 8 blocks along the edge, one per block
    // row, carry energy, so the other 56 land in bin 0.
    luma[0] = colour[0] = 56;
    // A luma block spans 4 rows, so it holds 4 * 47175 = 188700. At 4000 per bin that is bin 47,
    // rounded down.
    luma[4 * 47175 / 4000] = 8;
    // A colour block holds 16 * 318604 / 4 = 1274416, far past 255 * 4000, so it is counted in bin
    // 255 instead of indexing beyond it.
    colour[255] = 8;
    EXPECT_EQ(before.lumaBlocks, luma);
    EXPECT_EQ(before.colourBlocks, colour);
    EXPECT_EQ(kept, before);
}

// A flat candidate has no edges at all. An inverted one has edges as strong as the original's but
// with opposite sign, so this fails if kept detail is taken from magnitudes alone.
TEST(FineDetail, FlatOrInvertedCandidatesKeepNothing) {
    auto image = picture(128, 96);
    std::vector<std::uint8_t> flat(image.size(), 128);
    auto inverted = image;
    for (auto& byte : inverted)
        byte = static_cast<std::uint8_t>(255 - byte);
    for (const auto* candidate : {&flat, &inverted}) {
        SCOPED_TRACE(candidate == &flat ? "flat" : "inverted");
        auto [before, kept] = compare(image, *candidate, 128, 96);
        EXPECT_TRUE(allZero(kept.luma));
        EXPECT_TRUE(allZero(kept.colour));
        EXPECT_FALSE(FineDetail::isRetained(before, kept));
    }
}

// One side of 31 is enough to leave no whole tile. With nothing to judge the verdict is retained,
// even though the candidate is entirely black.
TEST(FineDetail, RastersSmallerThanATileHaveNoTiles) {
    for (auto [width, height] : {std::pair{31, 100}, std::pair{100, 31}}) {
        auto image = picture(width, height);
        std::vector<std::uint8_t> flat(image.size(), 0);
        auto [before, kept] = compare(image, flat, width, height);
        EXPECT_TRUE(before.luma.empty() && kept.colour.empty());
        EXPECT_TRUE(FineDetail::isRetained(before, kept));
    }
}

// On 100 x 70 the tiles cover x 0 to 95 and y 0 to 63. Differences are taken to the right and
// lower neighbour, so column 96 and row 64 still matter while anything further out does not.
TEST(FineDetail, PixelsBeyondTheLastWholeTileCountOnlyAsNeighbours) {
    const auto image = picture(100, 70);
    const auto measured = compare(image, image, 100, 70).before;
    auto changed = [&](std::int64_t x, std::int64_t y) {
        auto copy = image;
        // Flipping all bits of the red byte always gives a different value, so an unchanged
        // measure means that the pixel was not read.
        copy[static_cast<std::size_t>((y * 100 + x) * 4)] ^= 0xff;
        return compare(copy, copy, 100, 70).before != measured;
    };
    EXPECT_FALSE(changed(97, 10));
    EXPECT_FALSE(changed(99, 69));
    EXPECT_FALSE(changed(10, 65));
    EXPECT_TRUE(changed(96, 10));  // right neighbour of the last measured column
    EXPECT_TRUE(changed(10, 64));  // lower neighbour of the last measured row
}

// The grain is the bin reached after a tenth of the blocks, times 4000 per bin and 64 blocks per
// tile: bin 4 gives 4 * 256000 = 1024000. Bin 200 would give 51200000 and is capped at 8 levels *
// 1000 * 1024 pixels = 8192000. Exactly 10 % in bin 0 is not enough to stay there, so the result
// moves on to bin 8.
TEST(FineDetail, GrainIsTheTenthPercentileCappedAtEightLevels) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::int64_t>> bins;  // bin, count
        std::int64_t grain;
    } cases[] = {
        {"empty", {}, 0},
        {"all in bin 0", {{0, 50}}, 0},
        {"all in bin 200", {{200, 50}}, 8'192'000},
        {"9 % in bin 0", {{0, 9}, {4, 91}}, 1'024'000},
        {"exactly 10 % in bin 0", {{0, 10}, {8, 90}}, 2'048'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FineDetail::Histogram histogram{};
        for (auto [bin, count] : c.bins)
            histogram[bin] = count;
        EXPECT_EQ(FineDetail::grain(histogram), c.grain);
    }
}

// A tile is judged from twice the grain plus a floor of 3072000, which is 3 levels over 1024
// pixels. The grain is taken off both sides before the 60 % test. With bin 4 the grain is 1024000,
// so judging starts at 2048000 + 3072000 = 5120000, and the kept energy must reach 1024000 + 0.6 *
// 4096000 = 3481600.
TEST(FineDetail, RetentionJudgesTilesWellAboveTheGrain) {
    struct Case {
        const char* name;
        std::size_t grainBin;  // every block of both measures in this bin
        std::int64_t luma, colour, keptLuma, keptColour;
        bool retained;
    } cases[] = {
        {"keeps exactly 60 %", 0, 3'072'000, 0, 1'843'200, 0, true},
        {"keeps just under 60 %", 0, 3'072'000, 0, 1'843'199, 0, false},
        {"detail below the floor", 0, 3'071'999, 0, 0, 0, true},
        {"colour carries more detail", 0, 1'000'000, 5'000'000, 1'000'000, 2'999'999, false},
        {"colour kept, brightness lost", 0, 1'000'000, 5'000'000, 0, 3'000'000, true},
        {"above grain and floor", 4, 5'120'000, 0, 3'481'600, 0, true},
        {"above grain, kept too little", 4, 5'120'000, 0, 3'481'599, 0, false},
        {"within twice the grain and floor", 4, 5'119'999, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first of the two tiles is empty and so never judged; the verdict rests on the
        // second.
        Measure before(1, {0, c.luma}, {0, c.colour});
        Measure kept(1, {0, c.keptLuma}, {0, c.keptColour});
        for (Measure* m : {&before, &kept})
            m->lumaBlocks[c.grainBin] = m->colourBlocks[c.grainBin] = 64;
        EXPECT_EQ(FineDetail::isRetained(before, kept), c.retained);
    }
}

// Tiles are matched by position, so a different column count or list length makes them
// incomparable. The refusal comes even though all energies are zero, which would otherwise pass.
TEST(FineDetail, MeasuresOfDifferentShapesAreNeverRetained) {
    Measure two(2, {0, 0}, {0, 0});
    EXPECT_TRUE(FineDetail::isRetained(two, two));
    EXPECT_FALSE(FineDetail::isRetained(two, Measure(1, {0, 0}, {0, 0})));
    EXPECT_FALSE(FineDetail::isRetained(two, Measure(2, {0, 0, 0, 0}, {0, 0})));
    EXPECT_FALSE(FineDetail::isRetained(two, Measure(2, {0, 0}, {0})));
}

TEST(FineDetail, AppendJoinsStripsOfOnePage) {
    auto image = picture(64, 64);
    auto top = compare(image, image, 64, 64).before;
    Measure page(2, {}, {});
    page.append(top);
    page.append(top);
    EXPECT_EQ(page.columns, 2);
    // This has to be a fatal assertion, because the next check reads four entries starting at
    // index 4 and would run past the end of a shorter list.
    ASSERT_EQ(page.luma.size(), 8u);
    EXPECT_TRUE(std::equal(top.luma.begin(), top.luma.end(), page.luma.begin() + 4));
    EXPECT_EQ(page.colour.size(), 8u);
    // Histograms add up bin by bin, so the grain of a joined page is estimated from the blocks of
    // all its strips.
    for (std::size_t bin = 0; bin < FineDetail::bins; ++bin)
        EXPECT_EQ(page.lumaBlocks[bin], 2 * top.lumaBlocks[bin]);
}

// Time spent plus the time of a running check must stay strictly below the allowance: 30 + 20
// reaches 50 and closes, 30 + 19.5 does not. With the deadline at 110 work already closes at 75
// seconds, and a deadline lowered to 20 closes it at 20.
TEST(DetailTime, DetailWorkStaysOpenWithinAllowanceAndBothLimits) {
    struct Case {
        const char* name;
        double spent;
        // Empty when no check is running, which adds nothing to the time spent.
        std::optional<double> running;
        double sinceStart, allowed, deadline;
        bool open;
    } cases[] = {
        {"fresh job", 0, std::nullopt, 0, 50, 110, true},
        {"allowance used up", 50, std::nullopt, 60, 50, 110, false},
        {"running check uses it up", 30, 20, 60, 50, 110, false},
        {"running check within it", 30, 19.5, 60, 50, 110, true},
        {"latest start passed", 0, std::nullopt, 75, 50, 110, false},
        {"just before latest start", 0, std::nullopt, 74.9, 50, 110, true},
        {"lowered deadline passed", 0, std::nullopt, 20, 50, 20, false},
        {"negative allowance", 0, std::nullopt, 0, -1, 110, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetailTime::isOpen(c.spent, c.running, c.sinceStart, c.allowed, c.deadline),
                  c.open);
    }
}

}  // namespace
}  // namespace veltrin
