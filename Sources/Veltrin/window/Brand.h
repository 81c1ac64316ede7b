#pragma once

#include <QColor>
#include <vector>

#include "VeltrinCore/queue/rows/VeltrinBrand.h"

class QPalette;
class QPushButton;
class QWidget;

// The brand's colours as Qt colours, and the appearance they follow: dark when the window
// palette's background is dark.
namespace veltrin::Brand {

QColor colour(const VeltrinBrand::Colour& colour);
QColor accent(double opacity = 1);
bool isDark(const QPalette& palette);
QColor warmSurface(const QPalette& palette);
// The palette's text colour at `opacity`: the secondary (0.55) and tertiary (0.3) styles. For
// lines, fills and symbols; text takes TextColours::secondary.
QColor textAt(const QPalette& palette, double opacity);
// The colours of savings and of failures; as text, made legible (TextColours) where it shows.
QColor green();
QColor orange();

// What a row of the list is drawn over: the list's own background, as it is hovered and as it
// is focused.
QColor hoveredRowFill(const QPalette& palette);
QColor focusedRowFill();
std::vector<QColor> rowBackgrounds(const QPalette& palette);
// The ring round the focused row: the accent at 0.6 as it shows over the focused row, standing out
// by 3:1 from every row background, the focused row's and those round it, and from the window at
// the rows' ends (MarkColours).
QColor focusedRowRing(const QPalette& palette);

// Gives a button the look of its window's main action: white text on the accent colour, which
// deepens while pressed and fades while the button is disabled.
void makeProminent(QPushButton& button);

}  // namespace veltrin::Brand
