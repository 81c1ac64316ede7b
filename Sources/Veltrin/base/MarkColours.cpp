/*
 * Hands Qt colours to MarkContrast in the core's own colour type and turns its answer back into a
 * QColor.
 */
#include "Veltrin/base/MarkColours.h"

#include <QPalette>

#include "Veltrin/base/TextColours.h"
#include "VeltrinCore/queue/rows/MarkContrast.h"

namespace veltrin::MarkColours {

namespace {

VeltrinBrand::Colour brandColour(const QColor& colour) {
    return {colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()};
}

}  // namespace

QColor standingOut(const QColor& start, const std::vector<QColor>& beside) {
    // An empty list has no first colour to blend over, so `start` then goes on as it is.
    const auto shown = beside.empty() ? start : TextColours::over(start, beside.front());
    std::vector<VeltrinBrand::Colour> colours;
    for (const auto& each : beside)
        colours.push_back(brandColour(each));
    const auto made = MarkContrast::standingOut(brandColour(shown), colours);
    // Alpha is left out, so even a translucent `start` with nothing beside it comes back opaque.
    return QColor::fromRgbF(float(made.red), float(made.green), float(made.blue));
}

QColor focus(const QPalette& palette, const std::vector<QColor>& beside) {
    return standingOut(palette.color(QPalette::Highlight), beside);
}

}  // namespace veltrin::MarkColours
