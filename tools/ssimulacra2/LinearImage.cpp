#include "ssimulacra2/LinearImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ssimulacra2/ParallelFor.h"

namespace veltrin::ssimulacra2 {
namespace {

// The sRGB decoding curve for every sample value, so a 16-bit image costs one table of 65536.
std::vector<float> linearTable(std::uint32_t maxValue) {
    std::vector<float> table(maxValue + 1);
    for (std::uint32_t s = 0; s <= maxValue; ++s) {
        const double v = double(s) / maxValue;
        table[s] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return table;
}

LinearImage sized(int width, int height) {
    const size_t count = size_t(width) * size_t(height);
    return {width,
            height,
            {LargeBuffer<float>(count), LargeBuffer<float>(count), LargeBuffer<float>(count)}};
}

}  // namespace

LinearImage linearImage(const PixelImage& image, float background) {
    LinearImage out = sized(image.width, image.height);
    const std::vector<float> table = linearTable(image.maxValue);
    const int colours = image.channels >= 3 ? 3 : 1;
    const bool alpha = image.hasAlpha();
    const float alphaScale = 1.0f / float(image.maxValue);
    parallelFor(size_t(image.height), [&](size_t y) {
        const size_t first = y * size_t(image.width);
        for (size_t i = first; i < first + size_t(image.width); ++i) {
            const std::uint16_t* pixel = image.samples.data() + i * size_t(image.channels);
            const float coverage = alpha ? pixel[colours] * alphaScale : 1.0f;
            for (int c = 0; c < 3; ++c) {
                const float value = table[pixel[colours == 3 ? c : 0]];
                out.planes[size_t(c)][i] = coverage * value + (1.0f - coverage) * background;
            }
        }
    });
    return out;
}

LinearImage downsampled(const LinearImage& image) {
    LinearImage out = sized((image.width + 1) / 2, (image.height + 1) / 2);
    parallelFor(size_t(out.height), [&](size_t y) {
        const size_t rows[2] = {2 * y, std::min(2 * y + 1, size_t(image.height) - 1)};
        for (size_t x = 0; x < size_t(out.width); ++x) {
            const size_t columns[2] = {2 * x, std::min(2 * x + 1, size_t(image.width) - 1)};
            for (size_t c = 0; c < 3; ++c) {
                const LargeBuffer<float>& in = image.planes[c];
                float sum = 0;
                for (size_t row : rows) {
                    for (size_t column : columns) {
                        sum += in[row * size_t(image.width) + column];
                    }
                }
                out.planes[c][y * size_t(out.width) + x] = 0.25f * sum;
            }
        }
    });
    return out;
}

}  // namespace veltrin::ssimulacra2
