/*
 * Turns the brand's colour values into Qt colours and mixes them with the caller's palette into
 * row fills, a focus ring and a button style. Nothing is kept between calls, so palette-based
 * colours must be asked for again when the palette changes. Row tints are translucent; the ring is
 * judged against them as blended over the list's base.
 */
#include "Veltrin/window/Brand.h"

#include <QPalette>
#include <QPushButton>

#include "Veltrin/base/MarkColours.h"
#include "Veltrin/base/TextColours.h"

namespace veltrin::Brand {

QColor colour(const VeltrinBrand::Colour& colour) {
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue),
                            float(colour.opacity));
}

QColor accent(double opacity) {
    auto made = colour(VeltrinBrand::accent);
    // Replaces the brand colour's own opacity instead of scaling it, so the default of 1 gives a
    // solid accent.
    made.setAlphaF(float(opacity));
    return made;
}

bool isDark(const QPalette& palette) {
    // Lightness runs from 0 to 255: a grey window of 127 is dark, one of 128 light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor warmSurface(const QPalette& palette) {
    return colour(VeltrinBrand::warmSurface(isDark(palette)));
}

QColor textAt(const QPalette& palette, double opacity) {
    auto text = palette.color(QPalette::WindowText);
    text.setAlphaF(float(opacity));
    return text;
}

QColor green() {
    return QColor(0x2e, 0xa0, 0x43);
}

QColor orange() {
    return QColor(0xe0, 0x7a, 0x10);
}

QColor hoveredRowFill(const QPalette& palette) {
    return textAt(palette, 0.04);
}

QColor focusedRowFill() {
    return accent(0.1);
}

std::vector<QColor> rowBackgrounds(const QPalette& palette) {
    const auto list = palette.color(QPalette::Base);
    return {list, TextColours::over(hoveredRowFill(palette), list),
            TextColours::over(focusedRowFill(), list)};
}

QColor focusedRowRing(const QPalette& palette) {
    const auto focused = TextColours::over(focusedRowFill(), palette.color(QPalette::Base));
    // The list's panel leaves a pixel or two of the window beside the rows' ends.
    auto beside = rowBackgrounds(palette);
    beside.push_back(palette.color(QPalette::Window));
    return MarkColours::standingOut(TextColours::over(accent(0.6), focused), beside);
}

void makeProminent(QPushButton& button) {
    const auto base = accent();
    // Plain name() drops alpha, so the disabled fill needs HexArgb: opacity 0.4 becomes the
    // leading pair 66.
    button.setStyleSheet(
        QString("QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
                "outline: none; "
                "padding: 4px 14px; }"
                "QPushButton:pressed { background: %2; }"
                "QPushButton:disabled { background: %3; }")
            .arg(base.name(), base.darker(120).name(), accent(0.4).name(QColor::HexArgb)));
}

}  // namespace veltrin::Brand
