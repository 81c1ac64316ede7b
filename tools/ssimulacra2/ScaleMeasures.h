#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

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

// One image read a row at a time in linear light: `row` writes row y's red, green and blue,
// `width` values each, and may be called from several threads at once.
struct ScaleRows {
    int width = 0;
    int height = 0;
    std::function<void(std::size_t y, float* red, float* green, float* blue)> row;
};

// Measures two images of the same size at up to `most` scales, each next one half the size
// (rounded up) of the one before as downsampledRow makes it, while both sides are at least
// `smallestSide`; local statistics are taken through `blur`. The rows are read once each, in
// order; every scale turns its rows into positive XYB and measures them as they arrive, holding
// only the rows its blurs still need, never a whole plane. Runs on all judge threads; the
// result does not depend on their number.
std::vector<ScaleMeasures> measureScales(const ScaleRows& reference, const ScaleRows& distorted,
                                         const RecursiveGaussian& blur, std::size_t most,
                                         int smallestSide);

}  // namespace veltrin::ssimulacra2
