#pragma once

#include <QColor>
#include <vector>

class QPalette;

// The colours the application writes text in, each legible on what it is drawn over: at least
// TextContrast::minimum (WCAG 2's 4.5:1) against every background it may show on, in a light
// palette and a dark one alike, down to the finest strokes of a small text as the screen smooths
// them (TextContrast::finestStrokeShare).
namespace veltrin::TextColours {

// `top` as it shows over the opaque `under`.
QColor over(const QColor& top, const QColor& under);
// The colour to write text in over each of the opaque `backgrounds`, all light or all dark:
// `text` itself where it is legible over all of them, else the nearest colour that is
// (TextContrast::legible).
QColor legible(const QColor& text, const std::vector<QColor>& backgrounds);
// The secondary style, the palette's text at 0.55 (faded, as the tertiary style at 0.3 is for
// symbols and lines), legible over `backgrounds`, by default the palette's window.
QColor secondary(const QPalette& palette);
QColor secondary(const QPalette& palette, const std::vector<QColor>& backgrounds);
// A fill to write `text` on, such as a selected row's: `fill` itself where the text is legible
// over it, else the opaque `fill` darkened (under a light text) or lightened by the least step of a
// hundredth that makes it so.
QColor fillUnder(const QColor& text, const QColor& fill);

}  // namespace veltrin::TextColours
