#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace veltrin {

// The orientation tag (1–8) of the first image directory of EXIF data, which may begin with
// the "Exif\0\0" marker of JPEG and WebP files or directly with the TIFF header. Nothing when
// the data is malformed, holds no such tag, or its value lies outside 1–8.
std::optional<int> exifOrientation(std::span<const std::uint8_t> exif);

}  // namespace veltrin
