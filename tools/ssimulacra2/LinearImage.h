#pragma once

#include <array>
#include "ssimulacra2/LargeBuffer.h"
#include "ssimulacra2/PixelImage.h"

namespace veltrin::ssimulacra2 {

// Three float planes of one image, top row first, width × height values each. After
// linearImage they hold linear-light sRGB red, green and blue in 0...1; toPositiveXYB turns them
// into the metric's X, Y and B planes in place.
struct LinearImage {
    int width = 0;
    int height = 0;
    std::array<LargeBuffer<float>, 3> planes;
};

// Decodes sRGB samples to linear light; gray fills all three planes. An image with alpha is first
// composited over a uniform gray whose sRGB-encoded value is `background` (0...1), in the encoded
// values as the published metric does; without alpha `background` is ignored.
LinearImage linearImage(const PixelImage& image, float background);

// Half the size, rounded up: each value is the mean of a 2×2 block in linear light, with the last
// row and column repeated where an odd size leaves a block short.
LinearImage downsampled(const LinearImage& image);

}  // namespace veltrin::ssimulacra2
