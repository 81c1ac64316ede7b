#pragma once

#include "butteraugli/Plane.h"

namespace veltrin::butteraugli {

// How busy one image is at each pixel: the size of its high and ultra-high X and Y bands, made
// in two steps so that each ultra-high band can go once compared. First `ultraY` turns in place
// into the Y part; then toActivity turns that part in place into the activity.
void toActivityOfY(Plane& ultraY, const Plane& highY);
void toActivity(Plane& partOfY, const Plane& highX, const Plane& ultraX);

// The visual masking at each pixel: the reference's activity, compressed, blurred and eroded
// towards the quietest values around it. Adds ten times the squared difference between the two
// images' blurred activity to `highSum`, since a change in texture is itself visible.
Plane masking(const Plane& referenceActivity, const Plane& candidateActivity, Plane& highSum);

// Turns `highSum` in place into the difference map: at each pixel the square root of the low
// differences and the others, each weighed down where `mask` says the eye is busy.
void combineIntoDiffmap(const Plane& mask, const Plane& lowSum, Plane& highSum);

}  // namespace veltrin::butteraugli
