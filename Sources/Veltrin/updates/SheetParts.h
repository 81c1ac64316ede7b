#pragma once

#include <QString>
#include <string_view>

#include "VeltrinCore/mascot/DozGesture.h"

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
// A vertical layout filling `widget` without margins.
QVBoxLayout* column(QWidget* widget, int spacing);
// The sheet's 34-point mascot: plays `gesture` once when cued, as the system's motion
// settings allow, and otherwise stands still.
DozMoment* mascotMoment(QWidget* parent, DozGesture gesture, bool cued);

}  // namespace SheetParts
}  // namespace veltrin
