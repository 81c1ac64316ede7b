#pragma once

#include <filesystem>
#include <string>

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::JPEGEncoder {

// The quality every platform JPEG of the system is made at.
inline constexpr int defaultQuality = 82;

// 8-bit gray, RGB or RGBA pixels (alpha is dropped) as a baseline JPEG with libjpeg-turbo's
// standard tables, `iccProfile` embedded when given. Throws VeltrinError when libjpeg fails.
std::string encode(const PixelBuffer& pixels, int quality = defaultQuality,
                   const std::string& iccProfile = {});

// Encodes and writes the file atomically (mode 0600); nothing partial is ever left at `path`.
void write(const PixelBuffer& pixels, const std::filesystem::path& path,
           int quality = defaultQuality, const std::string& iccProfile = {});

}  // namespace veltrin::JPEGEncoder
