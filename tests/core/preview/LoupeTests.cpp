/*
 * Checks the geometry of a zoomed view: a viewport placed over an image by its origin in image
 * pixels. Construction normalises sizes and origin, and zooming, resizing and panning are each
 * compared with a normalised result. From the origin follow the visible part, the larger area to
 * decode and where decoded pixels are placed. Further tests cover mapping rectangles between image
 * sizes and orientations, and the rectangle arithmetic itself.
 */
#include "VeltrinCore/preview/Loupe.h"

#include <gtest/gtest.h>

#include <optional>

namespace veltrin {
namespace {

void expectLoupe(const Loupe& loupe, Size image, Size viewport, Point origin) {
    EXPECT_EQ(loupe.imageSize(), image);
    EXPECT_EQ(loupe.viewport(), viewport);
    EXPECT_EQ(loupe.origin(), origin);
}

// Image sides round to the nearest whole number, viewport sides are cut down, and neither goes
// below 1. Where the image is larger than the viewport the origin is clamped to image minus
// viewport, as in 801 - 200 = 601. Where it is smaller the image is centred and the origin turns
// negative: (100 - 301) / 2 = -100.5 gives -100.
TEST(Loupe, NormalisesSizesAndKeepsTheViewportInsideOrCentred) {
    static const struct {
        const char* name;
        Size image, viewport;
        Point origin;
        Size wantImage, wantViewport;
        Point wantOrigin;
    } cases[] = {
        {"rounded and clamped",
         {1000.4, 800.5},
         {300.9, 200.2},
         {-5, 900},
         {1000, 801},
         {300, 200},
         {0, 601}},
        {"centred across, clamped down",
         {100, 100},
         {301, 50},
         {40, 10},
         {100, 100},
         {301, 50},
         {-100, 10}},
        {"as large as the viewport",
         {400, 300},
         {400, 300},
         {17, -3},
         {400, 300},
         {400, 300},
         {0, 0}},
        {"halves away from zero",
         {1000, 1000},
         {100, 100},
         {2.5, 899.5},
         {1000, 1000},
         {100, 100},
         {3, 900}},
        {"nothing becomes one", {0, -4}, {0.5, 0}, {9, 9}, {1, 1}, {1, 1}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectLoupe(Loupe(c.image, c.viewport, c.origin), c.wantImage, c.wantViewport,
                    c.wantOrigin);
    }
}

TEST(Loupe, ZoomsAtAPointAndResizesAroundTheCentre) {
    auto zoomed = Loupe::zooming({100, 50}, {400, 300}, {4000, 3000});
    // The spot clicked stays where it is on screen: 100 of 400 across is pixel 1000 of 4000, and
    // 1000 - 100 = 900.
    expectLoupe(zoomed, {4000, 3000}, {400, 300}, {900, 450});
    // A viewport without a width has no usable proportion, so the origin is (0, 0) on both axes,
    // although the height alone would give 450.
    expectLoupe(Loupe::zooming({100, 50}, {0, 300}, {4000, 3000}), {4000, 3000}, {1, 300}, {0, 0});
    // The centre keeps its share of the image: (900 + 200) / 4000 = 0.275, then 0.275 × 2000 - 100
    // = 450.
    expectLoupe(zoomed.resized({2000, 1500}, {200, 150}), {2000, 1500}, {200, 150}, {450, 225});
    // The picture follows the drag, so the origin moves the opposite way: 900 - 30 and 450 + 20.
    expectLoupe(zoomed.panned({30, -20}), {4000, 3000}, {400, 300}, {870, 470});
    expectLoupe(zoomed.panned({5000, 0}), {4000, 3000}, {400, 300}, {0, 450});
}

TEST(Loupe, DecodesAViewportAroundWhatIsVisible) {
    const Loupe middle({4000, 3000}, {400, 300}, {900, 450});
    EXPECT_EQ(middle.visible(), Rect::at(900, 450, 400, 300));
    // One more viewport is decoded on each side, 900 - 400 = 500 across, and the result is cut at
    // the image edges, so the corner case below shrinks to 800 by 600.
    EXPECT_EQ(middle.decodeRect(), Rect::at(500, 150, 1200, 900));
    EXPECT_EQ(Loupe({4000, 3000}, {400, 300}, {0, 0}).decodeRect(), Rect::at(0, 0, 800, 600));
    EXPECT_EQ(Loupe({100, 100}, {301, 50}, {0, 10}).visible(), Rect::at(0, 10, 100, 50));

    const auto decoded = std::optional(Rect::at(500, 150, 1200, 900));
    EXPECT_FALSE(middle.needsDecode(decoded));
    // The view now ends at 1400 + 400 = 1800, past the decoded edge at 500 + 1200 = 1700.
    EXPECT_TRUE(Loupe({4000, 3000}, {400, 300}, {1400, 450}).needsDecode(decoded));
    EXPECT_TRUE(middle.needsDecode(std::nullopt));
    EXPECT_EQ(middle.placement(*decoded), (Point{-400, -300}));
}

TEST(Loupe, MapsRectanglesBetweenSizes) {
    // The result widens to whole pixels: down the image, 2.5 to 27.5 becomes 2 to 28, hence a
    // height of 26.
    EXPECT_EQ(Loupe::rect(Rect::at(10, 10, 100, 100), {1000, 1000}, {500, 250}),
              Rect::at(5, 2, 50, 26));
    // Equal sizes, or a source size with an empty side, return the rectangle untouched, fractions
    // included.
    EXPECT_EQ(Loupe::rect(Rect::at(0.5, 1.5, 10.2, 3), {80, 60}, {80, 60}),
              Rect::at(0.5, 1.5, 10.2, 3));
    EXPECT_EQ(Loupe::rect(Rect::at(0.5, 1.5, 10.2, 3), {0, 60}, {80, 60}),
              Rect::at(0.5, 1.5, 10.2, 3));
    EXPECT_EQ(Loupe::rect(Rect::at(100, 100, 200, 200), {4000, 3000}, {2000, 1500}),
              Rect::at(50, 50, 100, 100));
    // Scaled, it would span 450 to 550; it is cut at the target width of 500.
    EXPECT_EQ(Loupe::rect(Rect::at(900, 0, 200, 10), {1000, 1000}, {500, 500}),
              Rect::at(450, 0, 50, 5));
}

// The same upright top-left rectangle is traced back to the stored 4000 by 3000 pixels under each
// orientation. From 5 to 8 the sides swap, so 100 by 50 becomes 50 by 100; 6, for one, lands at
// 3000 - 100 = 2900 down. Values outside 1 to 8 act like 1.
TEST(Loupe, MapsUprightRectanglesToStoredPixels) {
    static const struct {
        int orientation;
        Rect want;
    } cases[] = {
        {0, Rect::at(0, 0, 100, 50)},    {1, Rect::at(0, 0, 100, 50)},
        {2, Rect::at(3900, 0, 100, 50)}, {3, Rect::at(3900, 2950, 100, 50)},
        {4, Rect::at(0, 2950, 100, 50)}, {5, Rect::at(0, 0, 50, 100)},
        {6, Rect::at(0, 2900, 50, 100)}, {7, Rect::at(3950, 2900, 50, 100)},
        {8, Rect::at(3950, 0, 50, 100)}, {9, Rect::at(0, 0, 100, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        EXPECT_EQ(Loupe::rawRect(Rect::at(0, 0, 100, 50), c.orientation, {4000, 3000}), c.want);
    }
    EXPECT_EQ(Loupe::orientedSize({4000, 3000}, 6), (Size{3000, 4000}));
    EXPECT_EQ(Loupe::orientedSize({4000, 3000}, 4), (Size{4000, 3000}));
}

TEST(Rect, IntersectsInsetsAndWidensToWholePixels) {
    const auto a = Rect::at(0, 0, 100, 100);
    EXPECT_EQ(a.intersection(Rect::at(50, 60, 100, 100)), Rect::at(50, 60, 50, 40));
    // Rectangles that only share an edge do not overlap.
    EXPECT_TRUE(a.intersection(Rect::at(100, 0, 10, 10)).isEmpty());
    EXPECT_EQ(a.inset(-10, 5), Rect::at(-10, 5, 120, 90));
    EXPECT_TRUE(a.inset(60, 0).isEmpty());
    // Edges move outwards, not the size: 1.2 to 4.5 becomes 1 to 5, a height of 4.
    EXPECT_EQ(Rect::at(0.5, 1.2, 10, 3.3).integral(), Rect::at(0, 1, 11, 4));
    EXPECT_TRUE(a.contains(Rect::at(0, 0, 100, 100)));
    EXPECT_FALSE(a.contains(Rect::at(0, 0, 100.5, 10)));
    // An empty rectangle is contained in nothing, even where its corner lies inside.
    EXPECT_FALSE(a.contains(Rect{}));
}

}  // namespace
}  // namespace veltrin
