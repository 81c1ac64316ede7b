#pragma once

#include <cstddef>
#include <functional>

#include "ssimulacra2/LargeBuffer.h"

namespace veltrin::butteraugli {

// One float plane of an image, top row first, width × height values. Move-only. Its memory is
// handed out again once the plane is dropped (see LargeBuffer).
struct Plane {
    Plane() = default;
    // A plane whose values are unspecified until written.
    Plane(int width, int height);
    // A plane over `values`, which holds at least width × height values.
    Plane(int width, int height, ssimulacra2::LargeBuffer<float> values);
    // A plane of zeros.
    static Plane zeros(int width, int height);

    float* row(int y) { return values.data() + std::size_t(y) * std::size_t(width); }
    const float* row(int y) const { return values.data() + std::size_t(y) * std::size_t(width); }

    int width = 0;
    int height = 0;
    ssimulacra2::LargeBuffer<float> values;
};

// Calls work(y) for every row y in [0, height) on all judge threads.
void forEachRow(int height, const std::function<void(int)>& work);

}  // namespace veltrin::butteraugli
