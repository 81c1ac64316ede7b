#pragma once

#include <string>
#include <vector>

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin {

// A decoded primary image: 8 bits per channel, RGB or RGBA, and its embedded ICC profile (empty
// when it has none).
struct HEIFPrimaryImage {
    PixelBuffer pixels;
    std::string iccProfile;
};

// The primary image of a HEIF file, decoded by libheif with the file's rotation, mirroring and
// crop applied, converted to 8-bit RGB (RGBA when the image has an alpha channel). Chroma is
// upsampled by nearest neighbour, the only method this libheif has. High-bit-depth images are
// reduced to 8 bits.
//
// Throws VeltrinError with libheif's description when the file cannot be read or decoded.
// Problems the decoder worked around (a damaged but decodable stream) are appended to
// `warnings`, one sentence each.
HEIFPrimaryImage decodePrimaryImage(const std::string& path, std::vector<std::string>& warnings);

}  // namespace veltrin
