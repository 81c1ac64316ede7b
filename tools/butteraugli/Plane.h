#pragma once

#include <cstddef>
#include <functional>

#include "ssimulacra2/LargeBuffer.h"

namespace veltrin::butteraugli {

// One float plane of an image, top row first, width × height values. Move-only. Its memory comes
// from, and goes back to, a store shared by the whole program: the metric makes and drops dozens
// of planes of a few sizes, and fresh memory for each cost more in page faults than the
// arithmetic on it. The store keeps what it is given until the program ends.
struct Plane {
    Plane() = default;
    // A plane whose values are unspecified until written.
    Plane(int width, int height);
    // A plane over `values`, which holds at least width × height values.
    Plane(int width, int height, ssimulacra2::LargeBuffer<float> values);
    // A plane of zeros.
    static Plane zeros(int width, int height);

    Plane(Plane&& other) noexcept = default;
    Plane& operator=(Plane&& other) noexcept;
    ~Plane();

    float* row(int y) { return values.data() + std::size_t(y) * std::size_t(width); }
    const float* row(int y) const { return values.data() + std::size_t(y) * std::size_t(width); }

    int width = 0;
    int height = 0;
    ssimulacra2::LargeBuffer<float> values;

  private:
    void release() noexcept;
};

// Calls work(y) for every row y in [0, height) on all judge threads.
void forEachRow(int height, const std::function<void(int)>& work);

}  // namespace veltrin::butteraugli
