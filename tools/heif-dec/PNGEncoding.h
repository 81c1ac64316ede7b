#pragma once

#include <optional>
#include <string>

#include "RGBImage.h"

namespace veltrin {

// The image as a complete PNG file in memory: 8 bits per channel, RGB or RGBA, not interlaced,
// with the image's ICC profile as an iCCP chunk when it has one that libpng accepts.
// `compressionLevel` is zlib's 0–9; absent uses libpng's default. Throws VeltrinError with
// libpng's message when encoding fails.
std::string encodePNG(const RGBImage& image, std::optional<int> compressionLevel);

}  // namespace veltrin
