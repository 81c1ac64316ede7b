/*
 * Adjusts colours until text meets the contrast that TextContrast asks for. Either the text moves
 * and its backgrounds stay, as in `legible` and the secondary style built on it, or the text stays
 * and the fill beneath it moves, as in `fillUnder`. Contrast is measured in the core's colour
 * type, blending is done on Qt colours.
 */
#include "Veltrin/base/TextColours.h"

#include <QPalette>

#include "VeltrinCore/queue/rows/TextContrast.h"

namespace veltrin::TextColours {

namespace {

VeltrinBrand::Colour brandColour(const QColor& colour) {
    return {colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()};
}

QColor qtColour(const VeltrinBrand::Colour& colour) {
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue),
                            float(colour.opacity));
}

}  // namespace

QColor over(const QColor& top, const QColor& under) {
    const auto share = top.alphaF();
    // An upper channel of 1 at a share of 0.25 over a lower one of 0.2 gives 0.2 + 0.8 * 0.25 =
    // 0.4.
    const auto mix = [share](float upper, float lower) { return lower + (upper - lower) * share; };
    return QColor::fromRgbF(mix(top.redF(), under.redF()), mix(top.greenF(), under.greenF()),
                            mix(top.blueF(), under.blueF()));
}

QColor legible(const QColor& text, const std::vector<QColor>& backgrounds) {
    auto made = brandColour(text);
    // Backgrounds alike (all light, or all dark) move a text the same way, so a text made
    // legible over one stays legible over those before it.
    for (const auto& background : backgrounds)
        made = TextContrast::legible(made, brandColour(background));
    return qtColour(made);
}

QColor secondary(const QPalette& palette) {
    return secondary(palette, {palette.color(QPalette::Window)});
}

QColor secondary(const QPalette& palette, const std::vector<QColor>& backgrounds) {
    auto text = palette.color(QPalette::WindowText);
    // Replaces the palette's own alpha rather than scaling it.
    text.setAlphaF(0.55f);
    return legible(text, backgrounds);
}

QColor fillUnder(const QColor& text, const QColor& fill) {
    const auto strokes = TextContrast::finestStrokes(brandColour(text));
    const auto legibleOver = [&strokes](const QColor& under) {
        return TextContrast::ratio(strokes, brandColour(under)) >=
               TextContrast::minimum + TextContrast::roundingMargin;
    };
    // The end that contrasts more with the text: white text has 21:1 against black and 1:1 against
    // white, so its fill moves toward black. A tie goes to black.
    const QColor extreme = TextContrast::ratio(brandColour(text), {0, 0, 0, 1}) >=
                                   TextContrast::ratio(brandColour(text), {1, 1, 1, 1})
                               ? Qt::black
                               : Qt::white;
    // Step 0 tests `fill` itself and step 30 mixes in 30% of the extreme, so the first pass is the
    // smallest change. When step 99 fails too, the pure extreme is the answer.
    for (int step = 0; step < 100; ++step) {
        auto moved = extreme;
        moved.setAlphaF(float(step / 100.0));
        moved = over(moved, fill);
        if (legibleOver(moved))
            return moved;
    }
    return extreme;
}

}  // namespace veltrin::TextColours
