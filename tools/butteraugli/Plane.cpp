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
    ssimulacra2::parallelFor(std::size_t(height), [&](std::size_t y) { work(int(y)); });
}

}  // namespace veltrin::butteraugli
