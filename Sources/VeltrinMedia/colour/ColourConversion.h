#pragma once

#include <string>

#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::ColourConversion {

// RGBA pixels (8 or 16 bits) in the colours of `source`, an RGB or gray profile (a gray
// profile reads the first channel), converted to sRGB with the relative colorimetric intent
// into RGBA with `outputBytesPerSample` (1 or 2); alpha is carried over unchanged. Throws
// VeltrinError when lcms2 cannot build the conversion.
PixelBuffer toSRGB(const PixelBuffer& rgba, const ColourProfile& source, int outputBytesPerSample);

// RGBA pixels (8 or 16 bits, straight alpha) in the colours of `iccProfile` as 8-bit sRGB RGBA
// with straight alpha. Without a profile, or with one that is neither RGB nor gray, the pixels
// are taken as sRGB already. Throws VeltrinError when the conversion cannot be built.
PixelBuffer drawnInSRGB(const PixelBuffer& rgba, const std::string& iccProfile);

}  // namespace veltrin::ColourConversion
