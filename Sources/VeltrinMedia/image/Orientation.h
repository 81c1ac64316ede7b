#pragma once

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::Orientation {

// Orientations are the EXIF values 1–8: how the stored pixels must be turned to stand upright
// (2 mirror left-right, 3 rotate 180°, 4 mirror top-bottom, 5 transpose, 6 rotate 90°
// clockwise, 7 transverse, 8 rotate 90° anticlockwise). Anything else counts as 1.

// The orientation a stated value means: itself when 1–8, else 1.
int normalized(int orientation);

// True for 5–8, whose upright image has width and height swapped.
bool swapsSides(int orientation);

// The stored pixels turned upright; works on every channel count and sample size.
PixelBuffer upright(const PixelBuffer& stored, int orientation);

// The orientation that undoes `orientation`: 6 and 8 undo each other, the rest undo themselves.
int inverse(int orientation);

// The single orientation that does `first` and then `second`.
int combined(int first, int second);

}  // namespace veltrin::Orientation
