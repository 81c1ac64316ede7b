#pragma once

#include <filesystem>

namespace veltrin {

// Whether the file stores its pixels losslessly: a PNG, or a WebP whose first image chunk is
// "VP8L" (extended WebPs may put VP8X, ICCP or ALPH chunks first). Any read failure, a short
// file or another format answers false.
bool storesPixelsLosslessly(const std::filesystem::path& file);

}  // namespace veltrin
