/*
 * Checks the state behind a before-and-after preview: divider position, kind of document, current
 * page and an optional zoom. The operations return a new value, so the tests chain them and
 * compare whole states. The page stepper is also tested alone, since it keeps its index in range
 * by itself.
 */
#include "VeltrinCore/preview/PreviewComparison.h"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

const Loupe someLoupe({4000, 3000}, {400, 300}, {900, 450});

TEST(PreviewComparison, PlacesTheDividerWithinTheFrame) {
    // A frame without a width has no position to measure, so the divider goes to the middle
    // instead of dividing by zero.
    EXPECT_EQ(PreviewComparison::fraction(50, 0), 0.5);
    EXPECT_EQ(PreviewComparison::fraction(-10, 100), 0);
    EXPECT_EQ(PreviewComparison::fraction(150, 100), 1);
    EXPECT_EQ(PreviewComparison::fraction(25, 100), 0.25);
    EXPECT_EQ(PreviewComparison(1.7, false, {}, std::nullopt).fraction(), 1);
    EXPECT_EQ(PreviewComparison().moved(100, 400).fraction(), 0.25);

    const PreviewComparison fitted;
    // While the picture is fitted, a press anywhere takes the divider, as nothing else can be
    // dragged.
    EXPECT_TRUE(fitted.grabsDivider(0, 400));
    EXPECT_TRUE(fitted.grabsDivider(399, 400));
    const auto zoomed = fitted.zoomed(someLoupe);
    // Once zoomed, a drag also moves the picture, so the divider is taken only within 14 of its
    // position, ends included: 0.5 × 400 = 200 gives 186 to 214.
    EXPECT_TRUE(zoomed.grabsDivider(186, 400));
    EXPECT_TRUE(zoomed.grabsDivider(214, 400));
    EXPECT_FALSE(zoomed.grabsDivider(185.9, 400));
    EXPECT_FALSE(zoomed.grabsDivider(214.1, 400));
}

// There is at least one page, so a count of 0 becomes 1, and the index is clamped both on creation
// and after a step. The label counts from one. The step of 2147483647 from index 2 would overflow
// a 32-bit sum and must still stop at the last page.
TEST(PageStepper, KeepsTheIndexAmongThePages) {
    static const struct {
        int index, count, delta;
        int wantIndex, wantCount;
        const char* wantLabel;
    } cases[] = {
        {5, 3, 0, 2, 3, "3 / 3"},          {-2, 0, 0, 0, 1, "1 / 1"},
        {0, 12, 0, 0, 12, "1 / 12"},       {0, 4, -1, 0, 4, "1 / 4"},
        {3, 4, 1, 3, 4, "4 / 4"},          {1, 1000, 5, 6, 1000, "7 / 1000"},
        {2, 3, 2147483647, 2, 3, "3 / 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wantLabel);
        const auto stepper = PageStepper(c.index, c.count).stepped(c.delta);
        EXPECT_EQ(stepper.index(), c.wantIndex);
        EXPECT_EQ(stepper.count(), c.wantCount);
        EXPECT_EQ(stepper.label(), c.wantLabel);
    }
    EXPECT_FALSE(PageStepper(0, 3).canGoBack());
    EXPECT_TRUE(PageStepper(0, 3).canGoForward());
    EXPECT_TRUE(PageStepper(2, 3).canGoBack());
    EXPECT_FALSE(PageStepper(2, 3).canGoForward());
}

TEST(PreviewComparison, ResetsPagesAndZoomOnlyWhenTheKindChanges) {
    const PreviewComparison zoomedImage(0.3, false, PageStepper(2, 5), someLoupe);
    const auto asPDF = zoomedImage.showing(true);
    // Page and zoom belong to the old document and are dropped; the divider stays at 0.3.
    EXPECT_EQ(asPDF, PreviewComparison(0.3, true, PageStepper(0, 1), std::nullopt));
    EXPECT_EQ(zoomedImage.showing(false), zoomedImage);

    const PreviewComparison pdf(0.5, true, PageStepper(3, 4), someLoupe);
    // Turning past the last page leaves the state equal to the one before, and turning to another
    // page keeps the zoom.
    EXPECT_EQ(pdf.turning(1), pdf);
    EXPECT_EQ(pdf.turning(-1), PreviewComparison(0.5, true, PageStepper(2, 4), someLoupe));
    // With fewer pages the index is pulled back: 3 becomes 1, the last of two.
    EXPECT_EQ(pdf.counting(2).pages(), PageStepper(1, 2));
    EXPECT_EQ(pdf.zoomed(std::nullopt).loupe(), std::nullopt);
    // Equality includes the loupe's origin, so moving the view by a single pixel makes a different
    // state.
    EXPECT_NE(pdf, pdf.zoomed(Loupe({4000, 3000}, {400, 300}, {901, 450})));
}

// Turning pages is mentioned only for a fitted PDF of more than one page; the zoomed PDF has three
// pages and still leaves it out. What 100 % means also differs: image pixels for an image, the
// rendered page for a PDF.
TEST(PreviewComparison, CaptionsEachState) {
    static const struct {
        const char* name;
        PreviewComparison comparison;
        const char* caption;
    } cases[] = {
        {"fitted image", PreviewComparison(),
         "Drag the divider to compare. Double-click a spot to see it at 100 %."},
        {"fitted PDF of pages", PreviewComparison(0.5, true, PageStepper(0, 3), std::nullopt),
         "Drag the divider to compare. Double-click to zoom. Use ◀ ▶ or the arrow keys to turn "
         "pages."},
        {"fitted PDF page", PreviewComparison(0.5, true, PageStepper(0, 1), std::nullopt),
         "Drag the divider to compare. Double-click to zoom."},
        {"zoomed image", PreviewComparison(0.5, false, PageStepper(), someLoupe),
         "100 %: one image pixel per screen pixel. Drag or scroll to move around; double-click or "
         "press Esc to fit."},
        {"zoomed PDF", PreviewComparison(0.5, true, PageStepper(1, 3), someLoupe),
         "100 % of the page rendered at 2,400 pixels. Drag or scroll to move around; "
         "double-click or press Esc to fit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.comparison.caption(), c.caption);
    }
}

}  // namespace
}  // namespace veltrin
