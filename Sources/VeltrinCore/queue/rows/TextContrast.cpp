/*
 * Derives contrast from relative luminance and searches for a readable shade. `legible` tests a
 * colour through `finestStrokes`, whose lowered opacity `ratio` blends into the background before
 * the luminances are compared. A colour that falls short is first made opaque, then moved stepwise
 * toward black or white until it passes.
 */
#include "VeltrinCore/queue/rows/TextContrast.h"

#include <algorithm>
#include <cmath>

namespace veltrin::TextContrast {

namespace {

using VeltrinBrand::Colour;

double linear(double component) {
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

double luminance(const Colour& colour) {
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) +
           0.0722 * linear(colour.blue);
}

double mix(double from, double to, double share) {
    return from + (to - from) * share;
}

Colour mix(const Colour& from, const Colour& to, double share) {
    return {mix(from.red, to.red, share), mix(from.green, to.green, share),
            mix(from.blue, to.blue, share), 1};
}

double opaqueRatio(const Colour& a, const Colour& b) {
    const double first = luminance(a);
    const double second = luminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter: black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

}  // namespace

double ratio(const Colour& text, const Colour& background) {
    return opaqueRatio(mix(background, text, text.opacity), background);
}

Colour finestStrokes(const Colour& text) {
    return {text.red, text.green, text.blue, text.opacity * finestStrokeShare};
}

Colour legible(const Colour& text, const Colour& background) {
    const double aim = minimum + roundingMargin;
    if (ratio(finestStrokes(text), background) >= aim)
        return text;
    const Colour black{0, 0, 0};
    const Colour white{1, 1, 1};
    const auto& extreme =
        opaqueRatio(black, background) >= opaqueRatio(white, background) ? black : white;
    const auto shown = mix(background, text, text.opacity);
    for (int step = 1; step < 100; ++step) {
        const auto moved = mix(shown, extreme, step / 100.0);
        if (ratio(finestStrokes(moved), background) >= aim)
            return moved;
    }
    // No step up to 0.99 reached the aim, so the extreme itself is returned without a further
    // test.
    return extreme;
}

}  // namespace veltrin::TextContrast
