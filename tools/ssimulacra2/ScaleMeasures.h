#pragma once

#include <array>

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

// Measures two images of the same size, both already in positive XYB, with local statistics
// taken through `blur`. Runs on all hardware threads; the result does not depend on their number.
ScaleMeasures measureScale(const LinearImage& reference, const LinearImage& distorted,
                           const RecursiveGaussian& blur);

}  // namespace veltrin::ssimulacra2
