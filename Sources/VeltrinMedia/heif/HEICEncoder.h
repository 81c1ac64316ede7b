#pragma once

#include <filesystem>
#include <string>

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::HEICEncoder {

// The quality every platform HEIC of the system is made at, on libheif's 0–100 scale.
inline constexpr int defaultQuality = 82;

// 8-bit RGB or RGBA pixels as a HEIC (HEVC through libheif's x265 encoder), `iccProfile`
// embedded when given; RGBA pixels get an alpha plane only with `keepAlpha`. Throws VeltrinError
// "Image encoder unavailable." when no HEVC encoder is present, and "Image encoding failed." when
// encoding fails.
std::string encode(const PixelBuffer& pixels, int quality = defaultQuality,
                   const std::string& iccProfile = {}, bool keepAlpha = true);

// Encodes and writes the file atomically (mode 0600); nothing partial is ever left at `path`.
void write(const PixelBuffer& pixels, const std::filesystem::path& path,
           int quality = defaultQuality, const std::string& iccProfile = {}, bool keepAlpha = true);

}  // namespace veltrin::HEICEncoder
