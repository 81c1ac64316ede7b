#include "ssimulacra2/LinearImage.h"

#include <algorithm>
#include <cstdint>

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

// Blends over the background in the encoded values, as the metric does, before decoding.
template <typename Sample>
void blendRow(const Sample* pixel, int width, int channels, const float* encoded, float background,
              float* const out[3]) {
    const int colours = channels >= 3 ? 3 : 1;
    for (int x = 0; x < width; ++x, pixel += channels) {
        const float alpha = encoded[pixel[colours]];
        for (int c = 0; c < 3; ++c) {
            const float value = encoded[pixel[colours == 3 ? c : 0]];
            out[c][x] = linearFromEncoded(alpha * value + (1.0f - alpha) * background);
        }
    }
}

template <typename Sample>
void decodeRow(const Sample* pixel, int width, int channels, const float* linear,
               float* const out[3]) {
    if (channels == 1) {
        for (int x = 0; x < width; ++x) {
            out[0][x] = out[1][x] = out[2][x] = linear[pixel[x]];
        }
        return;
    }
    for (int x = 0; x < width; ++x, pixel += 3) {
        out[0][x] = linear[pixel[0]];
        out[1][x] = linear[pixel[1]];
        out[2][x] = linear[pixel[2]];
    }
}

// Planes of this size whose values are unspecified until written.
LinearImage sizedLinearImage(int width, int height) {
    const size_t count = size_t(width) * size_t(height);
    return {width,
            height,
            {LargeBuffer<float>(count), LargeBuffer<float>(count), LargeBuffer<float>(count)}};
}

}  // namespace

LinearRows::LinearRows(const PixelImage& image, float background)
    : image_(image), background_(background), encoded_(encodedTable(image.maxValue)) {
    if (!image.hasAlpha()) {
        linear_ = linearTable(encoded_);
    }
}

void LinearRows::row(std::size_t y, float* red, float* green, float* blue) const {
    float* const out[3] = {red, green, blue};
    const size_t first = y * size_t(image_.width) * size_t(image_.channels);
    image_.withSamples([&](const auto* samples) {
        if (image_.hasAlpha()) {
            blendRow(samples + first, image_.width, image_.channels, encoded_.data(), background_,
                     out);
        } else {
            decodeRow(samples + first, image_.width, image_.channels, linear_.data(), out);
        }
    });
}

LinearImage linearImage(const PixelImage& image, float background) {
    LinearImage out = sizedLinearImage(image.width, image.height);
    const LinearRows rows(image, background);
    parallelFor(size_t(image.height), [&](size_t y) {
        const size_t first = y * size_t(image.width);
        rows.row(y, out.planes[0].data() + first, out.planes[1].data() + first,
                 out.planes[2].data() + first);
    });
    return out;
}

VELTRIN_FAST_KERNEL
void downsampledRow(const float* top, const float* bottom, std::size_t width, float* out) {
    const size_t half = (width + 1) / 2;
    for (size_t x = 0; x < half; ++x) {
        const size_t left = 2 * x, right = std::min(2 * x + 1, width - 1);
        float sum = 0;
        sum += top[left];
        sum += top[right];
        sum += bottom[left];
        sum += bottom[right];
        out[x] = 0.25f * sum;
    }
}

}  // namespace veltrin::ssimulacra2
