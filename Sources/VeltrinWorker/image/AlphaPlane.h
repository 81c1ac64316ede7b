#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin {

// The image's alpha as one 8-bit value per pixel, rows top first (16-bit alpha rounded to the
// nearest 8-bit value); nothing when the image has no alpha: `hasAlpha` is false (its source
// declares none) or its pixels carry no alpha channel. Throws "Transparency validation could
// not allocate its image buffer." when the plane cannot be held in memory.
std::optional<std::vector<std::uint8_t>> alphaPlane(const PixelBuffer& image, bool hasAlpha);

// Whether two images of one size have the same transparency: both without alpha, equal alpha
// planes, or one without alpha and the other fully opaque. Throws as alphaPlane().
bool alphaMatches(const PixelBuffer& first, bool firstHasAlpha, const PixelBuffer& second,
                  bool secondHasAlpha);

// alphaMatches() of two decoded images, each with whether its file declares alpha.
bool alphaMatches(const DecodedImage& first, const DecodedImage& second);

}  // namespace veltrin
