#pragma once

// The keyboard focus on a control drawn so that it shows in any palette: a ring round the
// control, a pixel away from its edge so that it stands apart from a button filled with the
// accent, drawn by the control's window over everything in it, so that no parent hugging the
// control cuts it. Its colour is the palette's highlight where that stands out by 3:1 from what
// the window shows where the ring and its gap lie, else the nearest colour toward black or white
// that does (MarkColours::focus). It marks what the style marks faintly or not at all: push and
// tool buttons (a default one wears the style's line even unfocused, one drawn by a style sheet
// none), check boxes and radio buttons (a faint tint), sliders (a line a pixel wide), combo boxes,
// fields of one line (an outline of the highlight), and the boxes that scroll (text boxes, lists,
// the release notes). Controls that draw their own
// focus are of none of these kinds. Inside a scrolled area the ring keeps to the part of it shown;
// on a side where the control meets its window's edge, the ring lies over the control's own edge.
namespace veltrin::FocusFrame {

// Installs the application-wide follower of the focus that draws the ring; idempotent. Main
// thread only, after the QApplication exists.
void install();

}  // namespace veltrin::FocusFrame
