#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "ssimulacra2/LargeBuffer.h"
#include "ssimulacra2/PixelImage.h"

namespace veltrin::ssimulacra2 {

// Three float planes of one image, top row first, width × height values each, holding
// linear-light sRGB red, green and blue in 0...1.
struct LinearImage {
    int width = 0;
    int height = 0;
    std::array<LargeBuffer<float>, 3> planes;
};

// The rows of a pixel image in linear light, one at a time: sRGB samples decoded, gray filling
// all three planes. An image with alpha is first composited over a uniform gray whose
// sRGB-encoded value is `background` (0...1), in the encoded values as the published metric
// does; without alpha `background` is ignored. Holds a reference to `image`, which must outlive
// it. Immutable; one object may serve any number of threads.
class LinearRows {
  public:
    LinearRows(const PixelImage& image, float background);

    int width() const { return image_.width; }
    int height() const { return image_.height; }

    // Writes row y's red, green and blue, width() values each.
    void row(std::size_t y, float* red, float* green, float* blue) const;

  private:
    const PixelImage& image_;
    float background_;
    std::vector<float> encoded_;  // each sample value as a fraction of the largest
    std::vector<float> linear_;   // each sample value's linear light, without alpha
};

// The whole image in linear light, as LinearRows gives its rows.
LinearImage linearImage(const PixelImage& image, float background);

// Row y of the half-size image (width (width + 1) / 2) from rows 2y (`top`) and 2y + 1
// (`bottom`, the same row again at an odd bottom edge) of one plane: each value the mean of a
// 2×2 block in linear light, the last column repeated where an odd width leaves a block short.
void downsampledRow(const float* top, const float* bottom, std::size_t width, float* out);

}  // namespace veltrin::ssimulacra2
