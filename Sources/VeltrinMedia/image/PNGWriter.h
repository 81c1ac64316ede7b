#pragma once

#include <filesystem>
#include <string>

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::PNGWriter {

// How hard zlib works: `fast` suits scratch files that are read back at once, where a
// smaller file is not worth seconds of a large photo's time.
enum class Compression { standard, fast };

// The pixels as a PNG file (gray, gray and alpha, RGB or RGBA, at 8 or 16 bits as they are),
// with `iccProfile` embedded when given. Throws VeltrinError when libpng fails.
std::string encode(const PixelBuffer& pixels, const std::string& iccProfile = {},
                   Compression compression = Compression::standard);
// As `encode`, with zlib at `level` (0–9) and libpng's own choice of filters, for a program
// whose caller names the level (heif-dec's --png-compression-level).
std::string encodeAtLevel(const PixelBuffer& pixels, const std::string& iccProfile, int level);

// Encodes and writes the file atomically (mode 0600): on any failure nothing is left at `path`
// beyond what was there before.
void write(const PixelBuffer& pixels, const std::filesystem::path& path,
           const std::string& iccProfile = {});

}  // namespace veltrin::PNGWriter
