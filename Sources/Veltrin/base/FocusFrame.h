#pragma once

// The keyboard focus on a push or tool button drawn so that it shows: a ring of the highlight
// colour round the button, over its neighbours, where the style draws a thin line that a default
// button wears even without the focus, and a button drawn by a style sheet (filled with the
// accent, or flat as a link) none that shows on a light window.
namespace veltrin::FocusFrame {

// Installs the application-wide follower of the focus that draws the ring; idempotent. Main
// thread only, after the QApplication exists.
void install();

}  // namespace veltrin::FocusFrame
