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

// `text` as it is when it has at least the minimum contrast, and the rounding margin, over the
// opaque `background`; otherwise, blended over the background, the shade moved toward black (on
// a background where black stands out more than white) or white by the least step of a
// hundredth that reaches both. Always opaque when changed.
VeltrinBrand::Colour legible(const VeltrinBrand::Colour& text,
                             const VeltrinBrand::Colour& background);

}  // namespace veltrin::TextContrast
