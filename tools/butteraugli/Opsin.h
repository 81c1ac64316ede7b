#pragma once

#include <array>

#include "butteraugli/Plane.h"

namespace veltrin::butteraugli {

// The image's three planes of linear-light sRGB red, green and blue (1 = white) turned in place
// into the metric's opponent planes X, Y and B: each pixel's cone response at a screen of 80
// nits, scaled by the sensitivity the blurred surroundings leave it.
void toOpsinDynamics(std::array<Plane, 3>& planes);

}  // namespace veltrin::butteraugli
