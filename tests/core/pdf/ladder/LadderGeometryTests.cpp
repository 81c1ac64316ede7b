/*
 * Checks how a drawing's box in PDF points becomes a pixel rectangle on the rendered page, how
 * long crops are cut into tiles, and how both are named in text.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/pdf/ladder/LadderGeometry.h"

namespace veltrin {
namespace {

using LadderGeometry::Rect;
using PDFImagePlacements::Placement;

TEST(LadderGeometry, CropsFollowTheTurnedPageAndStayOnItsRaster) {
    // At 144 dpi a point is two pixels, so the page is 400 × 200. PDF counts y from the bottom and
    // the raster from the top: a box reaching up to y = 70 starts (120 - 70) × 2 = 100 pixels
    // down. Turning the page clockwise moves this bottom-left drawing to the top left, the top
    // right and then the bottom right. 3.5 points give 7 pixels, too narrow for a crop.
    const std::array<double, 4> box{10, 20, 210, 120};  // 200 × 100 points
    const struct {
        const char* name;
        int degrees;
        Placement drawing;
        std::int64_t padding;
        std::optional<Rect> crop;
    } cases[] = {
        {"upright", 0, {0, {10, 20, 60, 70}, 0, 0}, 0, Rect{0, 100, 100, 100}},
        {"padding is clamped", 0, {0, {10, 20, 60, 70}, 0, 0}, 8, Rect{0, 92, 108, 108}},
        {"partly outside", 0, {0, {-100, 100, 60, 200}, 0, 0}, 0, Rect{0, 0, 100, 40}},
        {"turned 90", 90, {0, {10, 20, 60, 70}, 0, 0}, 0, Rect{0, 0, 100, 100}},
        {"turned 180", 180, {0, {10, 20, 60, 70}, 0, 0}, 0, Rect{300, 0, 100, 100}},
        {"turned 270", 270, {0, {10, 20, 60, 70}, 0, 0}, 0, Rect{100, 300, 100, 100}},
        {"seven pixels", 0, {0, {10, 20, 13.5, 70}, 0, 0}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = LadderGeometry::page(box, c.degrees, 144);
        // A quarter turn swaps the sides, so the short one becomes the width.
        EXPECT_EQ(c.degrees % 180 ? page.width : page.height, 200);
        EXPECT_EQ(LadderGeometry::crop(c.drawing, page, 144, c.padding), c.crop);
    }
}

TEST(LadderGeometry, TilesSplitLongCropsWithOverlap) {
    // Tiles are placed relative to the crop, so its own offset of 5, 6 does not appear. Neighbours
    // share 128 pixels: the first ends at 1,398 and the second begins at 1,270.
    EXPECT_EQ(
        LadderGeometry::tiles({5, 6, 4000, 1000}),
        (std::vector<Rect>{{0, 0, 1398, 1000}, {1270, 0, 1462, 1000}, {2604, 0, 1396, 1000}}));
}

TEST(LadderGeometry, NamesCropsAndTheWorstTile) {
    EXPECT_EQ(LadderGeometry::cropLabel(2, 150, {1, 2, 30, 40}), "p2 150dpi 30x40");
    EXPECT_EQ(LadderGeometry::worstTile(0, 300, {12, 34, 56, 78}, 1.25, 100),
              "p0 300dpi x12 y34 56x78 ba 1.25 s2 100.0");
    // Whole numbers keep a ".0", and fractions use the fewest digits.
    EXPECT_EQ(LadderGeometry::shortestText(0.1), "0.1");
    EXPECT_EQ(LadderGeometry::shortestText(-3), "-3.0");
}

}  // namespace
}  // namespace veltrin
