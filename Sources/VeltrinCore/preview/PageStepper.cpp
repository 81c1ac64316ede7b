#include "VeltrinCore/preview/PageStepper.h"

#include <algorithm>

namespace veltrin {

PageStepper::PageStepper(int index, int count)
    : index_(std::clamp(index, 0, std::max(count, 1) - 1)), count_(std::max(count, 1)) {}

PageStepper PageStepper::stepped(int delta) const {
    // Wide enough that no delta wraps around before the clamp.
    const long long wanted = static_cast<long long>(index_) + delta;
    return {static_cast<int>(std::clamp<long long>(wanted, 0, count_ - 1)), count_};
}

std::string PageStepper::label() const {
    return std::to_string(index_ + 1) + " / " + std::to_string(count_);
}

}  // namespace veltrin
