#include "ssimulacra2/LinearImage.h"

#include <algorithm>
#include <vector>

#include "ssimulacra2/FusedFloat.h"
#include "ssimulacra2/ParallelFor.h"

namespace veltrin::ssimulacra2 {
namespace {

// The sRGB decoding curve as the metric evaluates it: a rational fit of degree 4 over 4 above
// the linear toe.
VELTRIN_FAST_KERNEL
float linearFromEncoded(float v) {
    static constexpr float p[5] = {2.200248328e-04f, 1.043637593e-02f, 1.624820318e-01f,
                                   7.961564959e-01f, 8.210152774e-01f};
    static constexpr float q[5] = {2.631846970e-01f, 1.076976492e+00f, 4.987528350e-01f,
                                   -5.512498495e-02f, 6.521209011e-03f};
    if (v <= 0.04045f) {
        return v * (1.0f / 12.92f);
    }
    float numerator = p[4], denominator = q[4];
    for (int k = 3; k >= 0; --k) {
        numerator = fused(numerator, v, p[k]);
        denominator = fused(denominator, v, q[k]);
    }
    return numerator / denominator;
}

// Every sample value as the metric reads it, a fraction of the largest value. A 16-bit sample
// that holds an 8-bit value (a multiple of 257) reads exactly as that 8-bit value does, so an
// 8-bit image stored in 16 bits scores as itself: in single precision the two roundings differ
// in the last bit, and near identity the metric is sensitive to that.
std::vector<float> encodedTable(std::uint32_t maxValue) {
    std::vector<float> table(maxValue + 1);
    const std::uint32_t step = maxValue % 255 == 0 ? maxValue / 255 : 0;
    for (std::uint32_t s = 0; s <= maxValue; ++s) {
        table[s] = step != 0 && s % step == 0 ? float(s / step) * (1.0f / 255)
                                              : float(s) * (1.0f / float(maxValue));
    }
    return table;
}

// Every sample value's linear light, so a 16-bit image costs one table of 65536.
std::vector<float> linearTable(const std::vector<float>& encoded) {
    std::vector<float> table(encoded.size());
    for (size_t s = 0; s < encoded.size(); ++s) {
        table[s] = linearFromEncoded(encoded[s]);
    }
    return table;
}

LinearImage sized(int width, int height) {
    const size_t count = size_t(width) * size_t(height);
    return {width,
            height,
            {LargeBuffer<float>(count), LargeBuffer<float>(count), LargeBuffer<float>(count)}};
}

// Blends over the background in the encoded values, as the metric does, before decoding.
void blendRow(const PixelImage& image, size_t first, const std::vector<float>& encoded,
              float background, LinearImage& out) {
    const int colours = image.channels >= 3 ? 3 : 1;
    for (size_t i = first; i < first + size_t(image.width); ++i) {
        const std::uint16_t* pixel = image.samples.data() + i * size_t(image.channels);
        const float alpha = encoded[pixel[colours]];
        for (int c = 0; c < 3; ++c) {
            const float value = encoded[pixel[colours == 3 ? c : 0]];
            out.planes[size_t(c)][i] =
                linearFromEncoded(alpha * value + (1.0f - alpha) * background);
        }
    }
}

void decodeRow(const PixelImage& image, size_t first, const std::vector<float>& linear,
               LinearImage& out) {
    const int colours = image.channels >= 3 ? 3 : 1;
    for (size_t i = first; i < first + size_t(image.width); ++i) {
        const std::uint16_t* pixel = image.samples.data() + i * size_t(image.channels);
        for (int c = 0; c < 3; ++c) {
            out.planes[size_t(c)][i] = linear[pixel[colours == 3 ? c : 0]];
        }
    }
}

}  // namespace

LinearImage linearImage(const PixelImage& image, float background) {
    LinearImage out = sized(image.width, image.height);
    const std::vector<float> encoded = encodedTable(image.maxValue);
    const std::vector<float> linear =
        image.hasAlpha() ? std::vector<float>{} : linearTable(encoded);
    parallelFor(size_t(image.height), [&](size_t y) {
        const size_t first = y * size_t(image.width);
        if (image.hasAlpha()) {
            blendRow(image, first, encoded, background, out);
        } else {
            decodeRow(image, first, linear, out);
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
