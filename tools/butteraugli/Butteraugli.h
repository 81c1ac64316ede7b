#pragma once

#include "ssimulacra2/PixelImage.h"

namespace veltrin::butteraugli {

struct ButteraugliReport {
    float distance = 0;  // the largest value of the difference map
    double norm3 = 0;    // the mean of its 3-, 6- and 12-norms over the pixels
};

// The butteraugli distance of `candidate` from `reference`, sRGB images of one size, seen on a
// screen whose white is 80 nits; the published tool's defaults (high-frequency asymmetry 0.8,
// X weight 1). Images narrower or lower than 8 pixels score 0. When either has alpha, each is
// composited over black and over white and the worse of the two comparisons counts. Throws
// JudgeError when the sizes differ, std::bad_alloc when memory runs out. Runs on the
// parallelFor threads; the result does not depend on their number.
ButteraugliReport butteraugli(ssimulacra2::PixelImage reference, ssimulacra2::PixelImage candidate);

}  // namespace veltrin::butteraugli
