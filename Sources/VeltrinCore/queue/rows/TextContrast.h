#pragma once

#include "VeltrinCore/queue/rows/VeltrinBrand.h"

// How legible a text colour is on its background, as WCAG 2 measures it, and the nearest colour
// that is legible enough. The window and the sheets pass every colour they write text in through
// `legible`, so a text keeps its shade where that reads well and darkens (or, on a dark
// background, lightens) just enough where it would not.
namespace veltrin::TextContrast {

// The least contrast of any text with its background: WCAG 2's level AA for text of any size.
inline constexpr double minimum = 4.5;

// The contrast ratio, 1 to 21, of `text` over the opaque `background`; a text not fully opaque
// counts as blended over the background.
double ratio(const VeltrinBrand::Colour& text, const VeltrinBrand::Colour& background);

// Screens show colours rounded to 8 bits a component, which may cost a text a few hundredths
// of its contrast: `legible` aims this far past the minimum.
inline constexpr double roundingMargin = 0.1;

// Smoothed on screen, no pixel of a small text's finest strokes shows its whole colour, only
// this share of the way from the background to it: measured in DejaVu Sans at 7.65 pt (the
// window's captions under a 9 pt desktop font), as little as 0.91 for "Sound" or "−9%", round
// letters with no straight bar, and 0.85 for "ooo". `legible` aims for the colour those strokes
// show, so that the darkest (or, on a dark background, lightest) pixel of such a text on the
// screen is legible, not only the colour it is written in.
inline constexpr double finestStrokeShare = 0.88;

// `text` as the finest strokes of a small text written in it show: as opaque as it is, times the
// share (`ratio` counts them blended over the background).
VeltrinBrand::Colour finestStrokes(const VeltrinBrand::Colour& text);

// `text` as it is when its finest strokes have at least the minimum contrast, and the rounding
// margin, over the opaque `background`; otherwise, blended over the background, the shade moved
// toward black (on a background where black stands out more than white) or white by the least
// step of a hundredth that reaches both. Always opaque when changed.
VeltrinBrand::Colour legible(const VeltrinBrand::Colour& text,
                             const VeltrinBrand::Colour& background);

}  // namespace veltrin::TextContrast
