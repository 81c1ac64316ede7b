#pragma once

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::Resampler {

// The one resampler of every comparison raster and thumbnail: each output pixel is the area
// average of the input pixels it covers, colours weighted by their alpha so that transparent
// pixels lend no colour. Works on 8-bit RGBA; deterministic for equal inputs. A size equal to
// the input's returns the input unchanged.
PixelBuffer resampled(const PixelBuffer& rgba, int width, int height);

// The size with the same aspect ratio whose long edge is at most `longEdge` (never enlarged),
// each side at least 1.
struct Size {
    int width;
    int height;
    bool operator==(const Size&) const = default;
};
Size fitted(int width, int height, int longEdge);

}  // namespace veltrin::Resampler
