/*
 * Cuts a scratch setting down to the ceiling, which also serves when none is given, and rounds
 * seconds to tenths.
 */
#include "VeltrinCore/pdf/ladder/LadderLimits.h"

#include <algorithm>
#include <cmath>

namespace veltrin::LadderLimits {

std::int64_t scratchCap(std::optional<std::int64_t> setting) {
    return std::min(setting.value_or(scratchCeiling), scratchCeiling);
}

double tenths(double seconds) {
    return std::round(seconds * 10) / 10;
}

}  // namespace veltrin::LadderLimits
