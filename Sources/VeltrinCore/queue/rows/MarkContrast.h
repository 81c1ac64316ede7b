#pragma once

#include <vector>

#include "VeltrinCore/queue/rows/VeltrinBrand.h"

// The colour of a mark that is no text, such as a focus ring or the fill of a chosen segment: it
// is seen when it stands out from the colours beside it by WCAG 2's 3:1 for the parts of a control
// and its states. The mark starts from a colour of the palette or the brand (the highlight, the
// accent) and moves toward black or white only as far as that takes, so that it keeps its shade
// wherever the palette allows it.
namespace veltrin::MarkContrast {

// The least contrast of a mark with each colour beside it.
inline constexpr double minimum = 3;

// The least contrast of the opaque `mark` with any of the opaque `beside`; 21 when there are none.
double least(const VeltrinBrand::Colour& mark, const std::vector<VeltrinBrand::Colour>& beside);

// `start` (taken as opaque) when it stands out by the minimum, and TextContrast's rounding margin,
// from every colour of `beside`; otherwise the nearest colour, by steps of a hundredth on the way
// from `start` toward black or toward white (the way that takes fewer steps), that does. Where no
// colour on either way does (colours beside it both light and dark), the one of them whose least
// contrast is greatest. Always opaque.
VeltrinBrand::Colour standingOut(const VeltrinBrand::Colour& start,
                                 const std::vector<VeltrinBrand::Colour>& beside);

}  // namespace veltrin::MarkContrast
