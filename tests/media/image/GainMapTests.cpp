/*
 * Checks that turning a gain map gives an upright map with tightly packed rows, and gives nothing
 * when the description and the bytes don't agree. A builder makes maps from a description and a
 * separately chosen byte count, so one table can hold both consistent and inconsistent input. The
 * table test compares sizes and carried-over fields, and a second test follows single pixels
 * through two orientations.
 */
#include <gtest/gtest.h>

#include "VeltrinMedia/image/GainMap.h"

namespace veltrin {
namespace {

// The byte count is independent of the description, so a case can end one byte before the last row
// does.
GainMapInfo map(int width, int height, int bytesPerRow, std::uint32_t format,
                std::size_t byteCount) {
    GainMapInfo info;
    info.description = {width, height, bytesPerRow, format};
    info.data.resize(byteCount);
    for (std::size_t i = 0; i < byteCount; ++i)
        info.data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    info.xmp = "<x/>";
    info.headroom = 3.5;
    return info;
}

TEST(GainMap, TurningSwapsSidesAndPacksRowsOrRefusesInconsistentMaps) {
    using namespace GainMapPixelFormat;
    struct Case {
        const char* name;
        GainMapInfo info;
        int orientation;
        // Empty when the map must be refused. Otherwise rows come out packed: 64 × 48 in l016 at 8
        // stands 48 wide, so a row takes 48 × 2 = 96 bytes. Orientation 1 packs too, from 70 bytes
        // a row to 64.
        std::optional<GainMapDescription> expected;
    } cases[] = {
        {"L008 at 6", map(640, 480, 640, l008, 640 * 480), 6, {{480, 640, 480, l008}}},
        {"L008 at 3", map(640, 480, 640, l008, 640 * 480), 3, {{640, 480, 640, l008}}},
        {"padded rows at 1", map(64, 48, 70, l008, 70 * 47 + 64), 1, {{64, 48, 64, l008}}},
        {"L016 at 8", map(64, 48, 128, l016, 128 * 48), 8, {{48, 64, 96, l016}}},
        {"RGBA at 5", map(64, 48, 256, rgba, 256 * 48), 5, {{48, 64, 192, rgba}}},
        {"BGRA at 7", map(64, 48, 256, bgra, 256 * 48), 7, {{48, 64, 192, bgra}}},
        {"short rows", map(640, 480, 639, l008, 640 * 480), 6, std::nullopt},
        {"bytes end before the last row", map(640, 480, 640, l008, 640 * 480 - 1), 6, std::nullopt},
        {"16-bit rows too short", map(64, 48, 64, l016, 64 * 48 * 2), 1, std::nullopt},
        {"unknown format", map(64, 48, 64, code("ABCD"), 64 * 48), 6, std::nullopt},
        {"no width", map(0, 48, 64, l008, 64 * 48), 1, std::nullopt},
        {"negative height", map(64, -2, 64, l008, 64 * 48), 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto turnedMap = turned(c.info, c.orientation);
        ASSERT_EQ(turnedMap.has_value(), c.expected.has_value());
        if (!turnedMap)
            continue;
        EXPECT_EQ(turnedMap->description, *c.expected);
        EXPECT_EQ(turnedMap->data.size(),
                  std::size_t(c.expected->bytesPerRow) * std::size_t(c.expected->height));
        EXPECT_EQ(turnedMap->xmp, c.info.xmp);
        EXPECT_EQ(turnedMap->headroom, c.info.headroom);
    }
}

TEST(GainMap, TurningMovesEachPixelWhereTheOrientationSays) {
    // 3 × 2, one byte a pixel: a b c / d e f; at 6 (90° clockwise) it stands as d a / e b / f c.
    GainMapInfo info;
    info.description = {3, 2, 3, GainMapPixelFormat::l008};
    info.data = {'a', 'b', 'c', 'd', 'e', 'f'};
    const auto upright = turned(info, 6);
    ASSERT_TRUE(upright);
    EXPECT_EQ(std::string(upright->data.begin(), upright->data.end()), "daebfc");
    // Orientation 2 keeps the sides and reverses each row.
    const auto mirrored = turned(info, 2);
    ASSERT_TRUE(mirrored);
    EXPECT_EQ(std::string(mirrored->data.begin(), mirrored->data.end()), "cbafed");
}

}  // namespace
}  // namespace veltrin
