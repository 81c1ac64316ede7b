#pragma once

#include <QString>
#include <string_view>

#include "VeltrinCore/mascot/DozGesture.h"

class QColor;
class QLabel;
class QVBoxLayout;
class QWidget;

// Pieces both sheets are built from.
namespace veltrin {

class DozMoment;

namespace SheetParts {

inline constexpr int mascotSize = 34;

// A wrapping label that shows its text as plain text, never as markup.
QLabel* plainLabel(std::string_view text, const QString& style, QWidget* parent);
// The same in the secondary style, faded yet legible on the sheet (TextColours::secondary).
QLabel* secondaryLabel(std::string_view text, const QString& style, QWidget* parent);
// Writes `label`'s text in `colour`, or where that would not read well on the sheet, in the
// nearest colour that does.
void tint(QLabel* label, const QColor& colour);
// A vertical layout filling `widget` without margins.
QVBoxLayout* column(QWidget* widget, int spacing);
// The sheet's 34-point mascot: plays `gesture` once when cued, as the system's motion
// settings allow, and otherwise stands still.
DozMoment* mascotMoment(QWidget* parent, DozGesture gesture, bool cued);

}  // namespace SheetParts
}  // namespace veltrin
