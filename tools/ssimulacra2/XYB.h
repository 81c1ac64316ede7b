#pragma once

#include <cstddef>

namespace veltrin::ssimulacra2 {

// Converts `width` values of linear sRGB red, green and blue in place to the metric's rescaled
// XYB: the opsin mixing with its bias, a cube root, then X scaled and offset into roughly 0...1,
// Y offset, and B replaced by B − Y (offset) so that all three stay positive.
void toPositiveXYB(float* red, float* green, float* blue, std::size_t width);

}  // namespace veltrin::ssimulacra2
