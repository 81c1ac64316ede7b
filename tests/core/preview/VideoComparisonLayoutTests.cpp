/*
 * Checks where an original video and its copy are drawn, either on top of each other with a
 * divider or side by side. For each the layout gives a clip, the area it may paint, and a picture,
 * the rectangle the whole video is fitted to. A loupe replaces the fitted picture with a full-size
 * one. Mode names and the hint text under the videos are checked as well.
 */
#include "VeltrinCore/preview/VideoComparisonLayout.h"

#include <gtest/gtest.h>

#include <optional>

namespace veltrin {
namespace {

using Mode = VideoComparisonLayout::Mode;

// The picture keeps its proportions and is cut to whole pixels before centring: 500 × 1920 / 1080
// = 888.9 gives 888, and (1000 - 888) / 2 = 56. Side by side the width decides: 500 × 1080 / 1920
// = 281.25 gives 281, at (500 - 281) / 2 = 109.5, cut to 109.
TEST(VideoComparisonLayout, PanesOfEachMode) {
    const Size hd{1920, 1080};
    static const struct {
        const char* name;
        Mode mode;
        Size area, video;
        double fraction;
        // Under the divider both pictures are the same rectangle, so the two videos line up. The
        // copy's clip is the whole area and the original's ends at the divider, which means the
        // original has to lie on top. A fraction outside 0 to 1 is clamped, down to a clip without
        // width. Side by side the fraction plays no part. At an odd width of 1001 both panes stay
        // 500 wide and the copy starts at 501, leaving one column between them.
        Rect originalClip, originalPicture, copyClip, copyPicture;
    } cases[] = {
        {"divider at 0.3",
         Mode::divider,
         {1000, 500},
         hd,
         0.3,
         Rect::at(0, 0, 300, 500),
         Rect::at(56, 0, 888, 500),
         Rect::at(0, 0, 1000, 500),
         Rect::at(56, 0, 888, 500)},
        {"divider past the right",
         Mode::divider,
         {1000, 500},
         hd,
         1.7,
         Rect::at(0, 0, 1000, 500),
         Rect::at(56, 0, 888, 500),
         Rect::at(0, 0, 1000, 500),
         Rect::at(56, 0, 888, 500)},
        {"divider past the left",
         Mode::divider,
         {1000, 500},
         hd,
         -0.2,
         Rect::at(0, 0, 0, 500),
         Rect::at(56, 0, 888, 500),
         Rect::at(0, 0, 1000, 500),
         Rect::at(56, 0, 888, 500)},
        {"divider rounds halves up",
         Mode::divider,
         {1001, 500},
         hd,
         0.5,
         Rect::at(0, 0, 501, 500),
         Rect::at(56, 0, 888, 500),
         Rect::at(0, 0, 1001, 500),
         Rect::at(56, 0, 888, 500)},
        {"side by side",
         Mode::sideBySide,
         {1000, 500},
         hd,
         0.3,
         Rect::at(0, 0, 500, 500),
         Rect::at(0, 109, 500, 281),
         Rect::at(500, 0, 500, 500),
         Rect::at(500, 109, 500, 281)},
        {"side by side, odd width",
         Mode::sideBySide,
         {1001, 500},
         hd,
         0.3,
         Rect::at(0, 0, 500, 500),
         Rect::at(0, 109, 500, 281),
         Rect::at(501, 0, 500, 500),
         Rect::at(501, 109, 500, 281)},
        {"video without a side",
         Mode::divider,
         {1000, 500},
         {0, 1080},
         0.5,
         Rect::at(0, 0, 500, 500),
         Rect::at(500, 250, 0, 0),
         Rect::at(0, 0, 1000, 500),
         Rect::at(500, 250, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A video with an empty side gives an empty picture in the middle of the area, while the
        // clips are worked out as usual.
        VideoComparisonLayout layout(c.mode, c.area, c.video, c.fraction, std::nullopt);
        EXPECT_EQ(layout.original().clip, c.originalClip);
        EXPECT_EQ(layout.original().picture, c.originalPicture);
        EXPECT_EQ(layout.copy().clip, c.copyClip);
        EXPECT_EQ(layout.copy().picture, c.copyPicture);
    }
}

TEST(VideoComparisonLayout, ALoupeShowsBothPicturesAtFullSize) {
    Loupe loupe({1920, 1080}, {1000, 500}, {460, 290});
    VideoComparisonLayout layout(Mode::divider, {1000, 500}, {1920, 1080}, 0.5, loupe);
    // The loupe's origin is the image point at the top left of the view, so the picture starts at
    // its negative. Both videos take the same rectangle and show the same spot.
    EXPECT_EQ(layout.original().picture, Rect::at(-460, -290, 1920, 1080));
    EXPECT_EQ(layout.copy().picture, Rect::at(-460, -290, 1920, 1080));
}

TEST(VideoComparisonLayout, ModesByRawValue) {
    // Each mode must survive the trip to its text and back.
    for (Mode mode : VideoComparisonLayout::allModes)
        EXPECT_EQ(VideoComparisonLayout::mode(VideoComparisonLayout::rawValue(mode)), mode);
    EXPECT_EQ(VideoComparisonLayout::rawValue(Mode::sideBySide), "sideBySide");
    // Names match by exact case, and an unknown one gives no value instead of a default, which
    // leaves the fallback to the caller.
    EXPECT_EQ(VideoComparisonLayout::mode("Divider"), std::nullopt);
}

// The hint names only what the layout on show offers: a divider to drag only under the divider,
// and how to leave the 100 % view once in it.
TEST(VideoComparisonLayout, TheHintFollowsTheLayoutAndTheZoom) {
    // The closing words change with the zoom, from how to enter the 100 % view to how to leave it;
    // the divider's words stay in both states.
    struct Case {
        Mode mode;
        bool zoomed;
        const char* hint;
    } cases[] = {
        {Mode::divider, false,
         "Space plays both · ← → step one frame · drag the divider · double-click for 100 %"},
        {Mode::sideBySide, false, "Space plays both · ← → step one frame · double-click for 100 %"},
        {Mode::divider, true,
         "Space plays both · ← → step one frame · drag the divider · drag or scroll to move "
         "around · double-click or Esc to fit"},
        {Mode::sideBySide, true,
         "Space plays both · ← → step one frame · drag or scroll to move around · double-click "
         "or Esc to fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        EXPECT_EQ(VideoComparisonLayout::caption(c.mode, c.zoomed), c.hint);
    }
}

}  // namespace
}  // namespace veltrin
