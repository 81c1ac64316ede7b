#pragma once

#include "butteraugli/Plane.h"

namespace veltrin::butteraugli {

// Each function adds one weighed difference between the reference's band `reference` and the
// candidate's same band `candidate` to `sum`, pixel by pixel. The three planes have one size.

// weight × (reference − candidate)².
void addSquaredDifference(const Plane& reference, const Plane& candidate, float weight, Plane& sum);

// The same added to a plane of zeros, made in the reference's place.
Plane squaredDifference(Plane reference, const Plane& candidate, float weight);

// The squared difference weighed by `weightAny`, plus a penalty weighed by `weightLoss` where
// the candidate lost (or overshot) more than part of the reference's value.
void addAsymmetricDifference(const Plane& reference, const Plane& candidate, float weightAny,
                             float weightLoss, Plane& sum);

// The sum over 16 short line segments through each pixel of the squared sum of the normalised
// differences along the segment: how visible a difference is as an edge or line. `narrow`
// segments take 9 consecutive pixels, the others 5 pixels every second one.
struct LineWeights {
    double weightAny;   // on the normalised difference itself
    double weightLoss;  // on where the candidate lost or overshot the reference's value
    double norm;        // the value size at which differences start to count less
    bool narrow;
};
void addLineDifference(const Plane& reference, const Plane& candidate, const LineWeights& weights,
                       Plane& sum);

}  // namespace veltrin::butteraugli
