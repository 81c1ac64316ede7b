#pragma once

#include <QImage>

#include <filesystem>
#include <optional>

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::PreviewImage {

// The fitted picture of an image file: upright, in sRGB, at most `maxPixels` on its longer
// side (the preview sheet asks for 2600). Nothing when the file cannot be read or decoded or
// its header states a size beyond its format's ceilings. Any thread.
std::optional<QImage> load(const std::filesystem::path& file, int maxPixels);

// 8-bit RGBA pixels (straight alpha, sRGB) as a picture that owns a copy of them.
QImage fromPixels(const PixelBuffer& rgba);

}  // namespace veltrin::PreviewImage
