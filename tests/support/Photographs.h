#pragma once

#include <string>

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::testing {

// scikit-image's astronaut photograph, as Debian's python3-skimage installs it.
inline constexpr const char* astronautPhotograph =
    "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// A width × height cut of scikit-image's astronaut photograph, opaque 8-bit RGBA, its top left
// corner at (left, top): real photographic detail for tests that encode, judge or compare.
PixelBuffer astronautCut(int width, int height, int left, int top);

// The ICC profile the astronaut photograph carries: the widespread 3,144-byte "sRGB
// IEC61966-2.1" profile that libpng calls known-incorrect.
std::string astronautProfile();

// The PNG with an ICC profile chunk right after its header whose profile inflates to
// `profileBytes` zero bytes.
std::string withProfileOf(const std::string& png, std::size_t profileBytes);

// The same pixels without their fourth sample: opaque 8-bit RGB.
PixelBuffer opaqueRGB(const PixelBuffer& rgba);

}  // namespace veltrin::testing
