#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPalette;
class QPainter;
class QPushButton;

namespace veltrin::ComparisonChrome {

// What the still and the video comparison draw alike over their pictures: the tags naming
// each side, the divider's line with its round handle, and the frame's faint edge. Main
// thread only.

// The tags' and the zoom button's font: the caption size, semibold.
QFont captionFont(const QFont& base);
// A tag of `title` at the origin, padded 8 points across and 3 points down.
QRectF tagRect(const QFont& font, const QString& title);
// White text on a capsule of black at 55 %.
void paintTag(QPainter& painter, const QRectF& rect, const QString& title);
// The divider at `x` across `box`'s height: a 2-point white line and, halfway down, a white
// disc with left and right arrows, both lightly shadowed.
void paintHandle(QPainter& painter, const QRectF& box, double x);
// The keyboard focus on the divider at `x`: a ring of the palette's highlight, made to stand out
// from white (MarkColours), on a white rim around the handle's disc, so the focus shows whatever
// the pictures are.
void paintFocus(QPainter& painter, const QRectF& box, double x, const QPalette& palette);
// The zoom button in the frame's corner: a magnifier and caption text in white on a rimmed
// capsule of black at 55 % that darkens under the pointer and, while it has the keyboard focus,
// turns the highlight colour inside a white ring, which shows over any picture. Tab reaches it;
// a click leaves the focus where it was.
void styleZoomButton(QPushButton* button);
// The 1-point edge in black at 8 % inside a rounded rectangle of radius 6.
void paintEdge(QPainter& painter, const QRectF& box);

constexpr double cornerRadius = 6;
constexpr double tagPadding = 10;
// The tags step aside when the divider nearly covers their side.
constexpr double originalTagLimit = 0.08;
constexpr double copyTagLimit = 0.92;

}  // namespace veltrin::ComparisonChrome
