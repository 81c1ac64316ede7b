#pragma once

#include "ssimulacra2/LinearImage.h"

namespace veltrin::ssimulacra2 {

// Converts linear sRGB planes in place to the metric's rescaled XYB: the opsin mixing with its
// bias, a cube root, then X scaled and offset into roughly 0...1, Y offset, and B replaced by
// B − Y (offset) so that all three planes stay positive.
void toPositiveXYB(LinearImage& image);

}  // namespace veltrin::ssimulacra2
