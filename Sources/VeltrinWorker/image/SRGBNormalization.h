#pragma once

#include <filesystem>
#include <string>

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin {

// Writes RGBA pixels in the colours of `iccProfile` as an 8-bit sRGB RGBA PNG, as if drawn into
// a premultiplied bitmap: colours keep only the precision premultiplying leaves them, and fully
// transparent pixels turn black. No profile is embedded: an untagged PNG is read as sRGB.
// Throws "AVIF color normalization failed." on any failure; nothing is left at `to` then.
void normalizedSRGBPNG(const PixelBuffer& rgba, const std::string& iccProfile,
                       const std::filesystem::path& to);

}  // namespace veltrin
