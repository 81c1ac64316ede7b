#pragma once

#include <QString>
#include <string_view>

class QLabel;
class QVBoxLayout;
class QWidget;

// Pieces both sheets are built from.
namespace veltrin::SheetParts {

inline constexpr int mascotSize = 34;

// A wrapping label that shows its text as plain text, never as markup.
QLabel* plainLabel(std::string_view text, const QString& style, QWidget* parent);
// A vertical layout filling `widget` without margins.
QVBoxLayout* column(QWidget* widget, int spacing);
// The empty 34-point slot in a sheet's header where the window places the mascot's moment.
QWidget* mascotSlot(QWidget* parent);

}  // namespace veltrin::SheetParts
