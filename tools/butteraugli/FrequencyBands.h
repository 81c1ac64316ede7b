#pragma once

#include "butteraugli/Plane.h"

namespace veltrin::butteraugli {

// The metric splits each opponent plane (0 X, 1 Y, 2 B) into frequency bands by successive
// blurs; each step below takes the plane it splits and gives its parts.

struct LowSplit {
    Plane low;    // the plane blurred at sigma 7.16, in the metric's raw opponent units
    Plane above;  // the plane minus `low`
};
LowSplit splitLow(Plane plane);

// A low band turned in place into the units its squared differences are weighed in. B takes a
// share of the raw low Y band `lowY`, so convert B before Y.
void toLowX(Plane& lowX);
void toLowY(Plane& lowY);
void toLowB(Plane& lowB, const Plane& lowY);

struct MiddleSplit {
    Plane middle;  // `above` blurred at sigma 3.22, small values near zero reshaped (X, Y)
    Plane high;    // what is left above it; empty for B, which has no high bands
};
MiddleSplit splitMiddle(Plane above, int channel);

// Weakens the high X band where the high Y band is strong.
void suppressXByY(Plane& highX, const Plane& highY);

struct HighSplit {
    Plane high;       // blurred at sigma 1.56, then reshaped
    Plane ultraHigh;  // what is left above it, reshaped
};
HighSplit splitHigh(Plane high, int channel);

}  // namespace veltrin::butteraugli
