#pragma once

#include "butteraugli/Plane.h"

namespace veltrin::butteraugli {

// `in` blurred by a Gaussian of deviation `sigma` as the metric blurs: the kernel is cut at
// 2.25 sigma. A kernel of 5 taps runs with the edge rows and columns mirrored; a longer one is
// renormalised over the taps that fall inside the image near its edges. Horizontal pass first,
// then vertical, each rounding exactly as the published implementation does.
Plane blurred(const Plane& in, float sigma);

}  // namespace veltrin::butteraugli
