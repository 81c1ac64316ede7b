#pragma once

namespace veltrin {

// A closed range of encoder quality settings: both bounds are included, and a range whose lower
// bound lies above its upper bound holds nothing.
struct QualityRange {
    int lower;
    int upper;

    bool contains(int quality) const { return lower <= quality && quality <= upper; }
    bool operator==(const QualityRange&) const = default;
};

}  // namespace veltrin
