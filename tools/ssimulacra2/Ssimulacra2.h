#pragma once

#include <vector>

#include "ssimulacra2/PixelImage.h"
#include "ssimulacra2/ScaleMeasures.h"

namespace veltrin::ssimulacra2 {

// The smallest width and height the metric measures; a smaller image has no scale to compare.
inline constexpr int kSmallestSide = 8;

// The SSIMULACRA 2 score of `distorted` against `reference`, both sRGB: 100 for identical
// images, lower the more visible the distortion (below 0 for extreme damage). When either image
// has alpha, both are composited over a dark and over a light gray and the worse score counts.
// Throws JudgeError when the sizes differ or a side is shorter than kSmallestSide. Takes the
// images by value so that their samples can go as soon as they are in linear light.
double ssimulacra2(PixelImage reference, PixelImage distorted);

// Weighs the measures of up to six scales (scale 0 at full size, each next at half the size) and
// maps the sum to the 0...100 scale; no distortion at all gives exactly 100.
double scoreOf(const std::vector<ScaleMeasures>& scales);

}  // namespace veltrin::ssimulacra2
