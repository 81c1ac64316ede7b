#include "butteraugli/Plane.h"

#include <algorithm>
#include <utility>

#include "ssimulacra2/ParallelFor.h"

namespace veltrin::butteraugli {

Plane::Plane(int width, int height)
    : width(width),
      height(height),
      values(ssimulacra2::LargeBuffer<float>(std::size_t(width) * std::size_t(height))) {}

Plane::Plane(int width, int height, ssimulacra2::LargeBuffer<float> values)
    : width(width), height(height), values(std::move(values)) {}

Plane Plane::zeros(int width, int height) {
    Plane plane(width, height);
    forEachRow(height, [&](int y) { std::fill(plane.row(y), plane.row(y) + width, 0.0f); });
    return plane;
}

void forEachRow(int height, const std::function<void(int)>& work) {
    // Neighbouring rows go to one thread: the vertical passes read the rows around each one, so
    // a thread's cache already holds most of what its next row needs.
    constexpr int kRows = 8;
    ssimulacra2::parallelFor(std::size_t((height + kRows - 1) / kRows), [&](std::size_t block) {
        const int first = int(block) * kRows;
        for (int y = first; y < std::min(height, first + kRows); ++y) {
            work(y);
        }
    });
}

}  // namespace veltrin::butteraugli
