#pragma once

#include <span>
#include <string>

#include "ssimulacra2/PixelImage.h"

namespace veltrin::ssimulacra2 {

// True when the bytes begin with the PNG signature.
bool looksLikePNG(std::span<const char> bytes);

// Decodes a PNG of any colour type at 8 or 16 bits; palettes and low bit depths are expanded to
// 8 bits and a transparency chunk becomes an alpha channel. Colour chunks (gAMA, iCCP) are
// ignored: the samples are taken as sRGB. Throws JudgeError naming `name` when libpng fails.
PixelImage decodePNG(std::span<const char> bytes, const std::string& name);

}  // namespace veltrin::ssimulacra2
