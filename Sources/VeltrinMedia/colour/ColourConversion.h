#pragma once

#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::ColourConversion {

// RGBA pixels (8 or 16 bits) in the colours of `source`, an RGB or gray profile (a gray
// profile reads the first channel), converted to sRGB with the relative colorimetric intent
// into RGBA with `outputBytesPerSample` (1 or 2); alpha is carried over unchanged. Throws
// VeltrinError when lcms2 cannot build the conversion.
PixelBuffer toSRGB(const PixelBuffer& rgba, const ColourProfile& source, int outputBytesPerSample);

}  // namespace veltrin::ColourConversion
