/*
 * Checks the code that turns RGBA pixels into a small palette with one index for each pixel, along
 * with its sampling plan, OKLab conversion, nearest-entry search and posterizing. The quantizer
 * tests paint an Image with blank and set, send it through run and examine the count, colours and
 * indices that come back. The tree test compares the search with a plain scan of all 256 entries.
 * The others are mostly tables of inputs with the results they must give.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "palette/OKLab.h"
#include "palette/PaletteTool.h"
#include "palette/PaletteTree.h"
#include "palette/Posterize.h"
#include "palette/Quantizer.h"
#include "palette/SampleColour.h"

namespace veltrin::palette {
namespace {

struct Image {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> rgba;

    // i counts pixels row by row, not bytes: column x of row y is y * width + x. Alpha is set to
    // 255 so that a painted pixel stays opaque.
    void set(std::uint32_t i, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        rgba[4 * i] = r;
        rgba[4 * i + 1] = g;
        rgba[4 * i + 2] = b;
        rgba[4 * i + 3] = 255;
    }
};

// The image starts opaque white. Multiplying from std::size_t(4) keeps the size from being
// computed in 32 bits.
Image blank(std::uint32_t width, std::uint32_t height) {
    return {width, height, std::vector<std::uint8_t>(std::size_t(4) * width * height, 255)};
}

struct Quantized {
    int count;
    bool exact;
    ColourMap colours{};
    std::vector<std::uint8_t> indices;
};

Quantized run(const Image& image, int n) {
    Quantized result{};
    // quantize writes the indices through a bare pointer, so the buffer needs its full size, one
    // byte per pixel, before the call.
    result.indices.resize(std::size_t(image.width) * image.height);
    result.count = quantize(image.width, image.height, image.rgba.data(), result.indices.data(), n,
                            result.colours, result.exact);
    return result;
}

bool holds(const Quantized& result, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Entries from count on are not part of the palette. The map starts as zeros, so searching all
    // of it could report a black that no entry holds.
    for (int i = 0; i < result.count; ++i) {
        if (result.colours[3 * i] == r && result.colours[3 * i + 1] == g &&
            result.colours[3 * i + 2] == b) {
            return true;
        }
    }
    return false;
}

TEST(PaletteQuantizer, SamplesEveryPixelUpToAMillionAndRunsBeyond) {
    static const struct {
        std::uint64_t pixels, runLength, samples;
    } cases[] = {
        {1, 1, 1},
        {1'000'000, 1, 1'000'000},
        {1'000'001, 2, 500'001},
        {40'000'000, 40, 1'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels);
        const SamplePlan plan = SamplePlan::forPixels(c.pixels);
        EXPECT_EQ(plan.runLength, c.runLength);
        EXPECT_EQ(plan.samples, c.samples);
        // The last sample must come from the last run and still lie inside the image. With
        // 1,000,001 pixels in runs of 2, sample 500,000 starts at pixel 1,000,000, and the second
        // pixel of that run does not exist.
        EXPECT_EQ(plan.pixel(c.samples - 1, c.pixels) / c.runLength, c.samples - 1);
        EXPECT_LT(plan.pixel(c.samples - 1, c.pixels), c.pixels);
    }
    // The published generator's first outputs for the states 0 and 1.
    EXPECT_EQ(splitMix64(0), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(splitMix64(1), 0x910A2DEC89025CC1ull);
}

TEST(PaletteQuantizer, UsesPublishedOKLab) {
    const Lab white = lab_double(255, 255, 255);
    // Lab values are scaled by 255, so white has an L of 255 rather than 1, and red has 255 *
    // 0.627955, about 160.13.
    EXPECT_NEAR(white.L, 255.0, 1e-4);
    EXPECT_NEAR(white.a, 0.0, 1e-4);
    EXPECT_NEAR(white.b, 0.0, 1e-4);
    const Lab red = lab_double(255, 0, 0);
    EXPECT_NEAR(red.L, 255 * 0.627955, 1e-3);
    EXPECT_NEAR(red.a, 255 * 0.224863, 1e-3);
    EXPECT_NEAR(red.b, 255 * 0.125846, 1e-3);
    const Features f = features(255, 0, 0);
    EXPECT_EQ(f[0], 255.0f);
    EXPECT_NEAR(f[3], red.L, 1e-2);
    EXPECT_NEAR(f[5], red.b, 1e-2);
}

TEST(PaletteQuantizer, TreeFindsTheNearestEntryAndTheLowerIndexOnTies) {
    ColourMap colours{};
    std::uint32_t state = 12345;
    // A linear congruential generator whose state wraps at 32 bits. The fixed seed repeats the
    // same sequence, and the top byte is taken because the low bits of such a generator have short
    // periods.
    const auto next = [&] { return std::uint8_t((state = state * 1664525 + 1013904223) >> 24); };
    for (auto& byte : colours) {
        byte = next();
    }
    // Entry 200 repeats entry 7: the tie goes to 7.
    std::copy_n(&colours[3 * 7], 3, &colours[3 * 200]);
    PaletteTree tree;
    tree.rebuild_tree(colours, 256);
    EXPECT_EQ(tree.nearest(features(colours[21], colours[22], colours[23])), 7);
    for (int query = 0; query < 20000; ++query) {
        const Features f = features(next(), next(), next());
        int best = 0;
        for (int i = 1; i < 256; ++i) {
            // The strict comparison keeps the earlier index when two distances are equal, which is
            // the tie rule the tree has to follow.
            if (paletteDistance(f, tree.entry(i)) < paletteDistance(f, tree.entry(best))) {
                best = i;
            }
        }
        ASSERT_EQ(tree.nearest(f), best) << query;
        // The second argument cycles through the indices 0 to 255 and must not change the answer.
        ASSERT_EQ(tree.nearest(f, query % 256), best) << query;
    }
}

TEST(PaletteQuantizer, KeepsTheColoursOfAFlatGraphic) {
    // 40 colours in horizontal bands: too many for 8, few enough to keep them all.
    Image image = blank(40, 20);
    for (std::uint32_t i = 0; i < 40 * 20; ++i) {
        // The band is row plus column modulo 40, so the first row shows bands 0 to 39 in order and
        // each later row is shifted by one. Red ends at 39 * 6 = 234 and green at 255 - 195 = 60,
        // so neither wraps.
        const std::uint8_t band = std::uint8_t((i / 40 + i % 40) % 40);
        image.set(i, std::uint8_t(band * 6), std::uint8_t(255 - band * 5), 90);
    }
    const Quantized result = run(image, 8);
    EXPECT_FALSE(result.exact);
    // The count can exceed the 8 asked for, so callers must size by the returned count. The loop
    // below also fixes the order: entry i has the red of pixel i in the first row.
    ASSERT_EQ(result.count, 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(result.colours[3 * i], image.rgba[4 * i]) << i;
    }
}

TEST(PaletteQuantizer, GivesARareDistinctColourItsOwnEntry) {
    // A gray gradient of 256 levels with one pure red pixel.
    Image image = blank(64, 64);
    for (std::uint32_t i = 0; i < 64 * 64; ++i) {
        // 4096 pixels over 256 levels give each gray 16 pixels, against a single red one.
        const std::uint8_t level = std::uint8_t(i / 16);
        image.set(i, level, level, level);
    }
    image.set(64 * 40 + 20, 255, 0, 0);
    const Quantized result = run(image, 16);
    EXPECT_EQ(result.count, 16);
    EXPECT_TRUE(holds(result, 255, 0, 0));
    EXPECT_EQ(result.colours[3 * result.indices[64 * 40 + 20]], 255);
}

TEST(PaletteQuantizer, HandlesImagesOnePixelWideOrHigh) {
    for (const auto& [width, height] : {std::pair{1u, 300u}, std::pair{300u, 1u}}) {
        SCOPED_TRACE(width);
        Image image = blank(width, height);
        for (std::uint32_t i = 0; i < 300; ++i) {
            // Red starts again at pixel 256, but green has then moved from 0 to 128, so all 300
            // colours are distinct.
            image.set(i, std::uint8_t(i % 256), std::uint8_t(i / 2), 40);
        }
        const Quantized result = run(image, 4);
        EXPECT_EQ(result.count, 4);
        EXPECT_TRUE(std::all_of(result.indices.begin(), result.indices.end(),
                                [](std::uint8_t index) { return index < 4; }));
        EXPECT_EQ(run(image, 4).indices, result.indices);
    }
}

TEST(PaletteToolPieces, PosterizesToTheNearestStep) {
    // Values go to the nearest multiple of the step, halves go up, and the result stops at 255.
    // With step 64, 31 gives 0, 32 gives 64, and 224 would give 256 and so becomes 255.
    static const struct {
        int step;
        std::uint8_t value, expected;
    } cases[] = {
        {2, 0, 0},    {2, 1, 2},      {2, 254, 254}, {2, 255, 255}, {64, 31, 0},
        {64, 32, 64}, {64, 224, 255}, {5, 2, 0},     {5, 3, 5},     {3, 254, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.step << " " << int(c.value));
        EXPECT_EQ(posterize(c.value, c.step), c.expected);
    }
}

TEST(PaletteToolPieces, LimitsTheSourceToFortyMillionPixels) {
    static const struct {
        std::uint32_t width, height;
        bool accepted;
    } cases[] = {
        {1, 1, true},           {8000, 5000, true},
        {40'000'000, 1, true},  {754'717, 53, false},  // 40,000,001 pixels
        {40'000'001, 1, false}, {0, 10, false},
        {10, 0, false},         {65536, 65536, false},  // overflows 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(acceptsDimensions(c.width, c.height), c.accepted);
    }
}

}  // namespace
}  // namespace veltrin::palette
