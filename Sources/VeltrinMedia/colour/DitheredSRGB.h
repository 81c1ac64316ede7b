#pragma once

#include <cstdint>
#include <span>

#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin {

// 8-bit RGBA pixels (rows of width × 4 bytes) in the colours of `colours` (an RGB or gray
// profile), converted to sRGB at 16 bits with the relative colorimetric intent and brought
// back to 8 bits by a deterministic stochastic rounding, so smooth gradients keep no bands:
// the same pixels always give the same bytes. The result is RGBA with a fourth byte of 255.
// Converts bands of rows side by side on every processor, so no 16-bit copy of the whole
// image is ever held. Throws VeltrinError when lcms2 cannot convert from `colours`.
PixelBuffer ditheredSRGB(std::span<const std::uint8_t> rgba, int width, int height,
                         const ColourProfile& colours);

// The rounding alone: 16-bit sRGB RGBA rows (native byte order) to 8-bit RGBA rows at
// `destination`, the band starting at row `firstRow` of its image. A sample v becomes
// ⌊(⌊v × 0xFF0000 ÷ 0xFFFF⌋ + noise) ÷ 65536⌋, the 16-bit noise hashed from the pixel's row,
// column and channel, so 0 stays 0, 0xFFFF becomes 255 and k × 257 becomes k.
void ditherTo8Bits(const PixelBuffer& srgb16, int firstRow, std::uint8_t* destination);

}  // namespace veltrin
