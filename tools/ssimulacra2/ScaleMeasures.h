#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "ssimulacra2/LinearImage.h"
#include "ssimulacra2/RecursiveGaussian.h"

namespace veltrin::ssimulacra2 {

// The norms of the three error maps of one XYB channel at one scale; index 0 is the 1-norm (the
// mean), index 1 the 4-norm.
struct ChannelMeasures {
    std::array<double, 2> ssim{};  // 1 − the structural similarity, floored at 0
    std::array<double, 2>
        artifact{};  // edges the distorted image has where the reference is smooth
    std::array<double, 2> detailLost{};  // smoothness where the reference has edges
};

using ScaleMeasures = std::array<ChannelMeasures, 3>;

// One image at one scale, read a row at a time in linear light: `row` writes row y's red, green
// and blue, `width` values each, and may be called from several threads at once.
struct ScaleRows {
    int width = 0;
    int height = 0;
    std::function<void(std::size_t y, float* red, float* green, float* blue)> row;
};

// The rows of a whole linear image. `image` must outlive the result.
ScaleRows rowsOf(const LinearImage& image);

// Measures two images of the same size, with local statistics taken through `blur`. The rows
// are read once each, in order, and turned into positive XYB as the measure reaches them; only
// the rows its blurs still need are held, never a whole plane. When `nextReference` and
// `nextDistorted` are given (planes of half the size, rounded up), the images at half the size
// are written into them on the way (downsampledRow). Runs on all judge threads; the result does
// not depend on their number.
ScaleMeasures measureScale(const ScaleRows& reference, const ScaleRows& distorted,
                           const RecursiveGaussian& blur, LinearImage* nextReference = nullptr,
                           LinearImage* nextDistorted = nullptr);

}  // namespace veltrin::ssimulacra2
