#pragma once

#include <filesystem>
#include <string>

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin {

// RGBA pixels (8 or 16 bits, straight alpha) in the colours of `iccProfile` as 8-bit sRGB RGBA
// with straight alpha. Without a profile, or with one that is neither RGB nor gray, the pixels
// are taken as sRGB already. Throws VeltrinError when the conversion cannot be built.
PixelBuffer drawnInSRGB(const PixelBuffer& rgba, const std::string& iccProfile);

// Writes RGBA pixels in the colours of `iccProfile` as an 8-bit sRGB RGBA PNG, as if drawn into
// a premultiplied bitmap: colours keep only the precision premultiplying leaves them, and fully
// transparent pixels turn black. No profile is embedded: an untagged PNG is read as sRGB.
// Throws "AVIF color normalization failed." on any failure; nothing is left at `to` then.
void normalizedSRGBPNG(const PixelBuffer& rgba, const std::string& iccProfile,
                       const std::filesystem::path& to);

}  // namespace veltrin
