#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "VeltrinWorker/image/MappedPixels.h"

// Binary PPM files ("P6", maxval 255, no comments) through which pixels reach the outside
// encoders and come back from the decoders. Pixels move in bands of about 8,000,000 bytes of
// RGB so a large image never needs a second full copy in memory.
namespace veltrin::PPMFile {

// "P6\n<width> <height>\n255\n".
std::string header(int width, int height);

// The pixels as RGBA (the fourth byte is 255), rows top first. The header must be exactly the
// one for `width` × `height`; a different header or too few pixel bytes throws "Output image
// validation failed."; a file that cannot be opened throws SystemError. Bytes after the last
// row are not read.
MappedPixels read(const std::filesystem::path& path, int width, int height);

// Writes RGBA pixels (rows of width × 4 bytes) as RGB, replacing any file at `path`. Throws
// "Could not stage pixels for the encoder." when the file cannot be created; a failed write
// throws SystemError and removes the partial file.
void write(std::span<const std::uint8_t> rgba, int width, int height,
           const std::filesystem::path& path);

}  // namespace veltrin::PPMFile
