#pragma once

#include <filesystem>

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::FirstPicture {

// The first picture of a video file (MP4, MOV, M4V), upright, its long edge at most `longEdge`
// pixels, in 8-bit RGBA: a row picture. It is decoded on one thread, which holds one picture at
// a time, and converted straight to a few times the size it is shown at, then averaged down to
// that size, so an 8K picture costs about what FFmpeg holds to decode it. Where reaching the
// first played picture would take more than some seconds of processor time, the key picture its
// edit starts from stands for it. Throws VeltrinError with the no-picture sentence when the file
// cannot be opened or decoded or has no picture.
PixelBuffer of(const std::filesystem::path& path, int longEdge);

}  // namespace veltrin::FirstPicture
