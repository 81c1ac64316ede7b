#include "VeltrinCore/preview/DividerShare.h"

#include <algorithm>
#include <cmath>

namespace veltrin::DividerShare {

namespace {

// Far below any share a pointer or a step can set, far above the error of a few additions.
constexpr double binaryError = 1e-9;

}  // namespace

int percent(double fraction) {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    return static_cast<int>(std::floor(clamped * 100 + binaryError));
}

}  // namespace veltrin::DividerShare
