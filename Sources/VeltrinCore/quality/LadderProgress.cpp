/*
 * Turns seconds spent and seconds expected into a progress share, with `shareUntil` reducing an
 * end time to the ratio that `share` computes.
 */
#include "VeltrinCore/quality/LadderProgress.h"

#include <algorithm>
#include <cmath>

namespace veltrin::LadderProgress {

double share(double spentSeconds, double secondsToCome) {
    if (!std::isfinite(spentSeconds) || !std::isfinite(secondsToCome) || !(spentSeconds > 0) ||
        secondsToCome < 0)
        return 0;
    return std::min(spentSeconds / (spentSeconds + secondsToCome), mostBeforeDone);
}

double shareUntil(double spentSeconds, double endSeconds, double finishingSeconds) {
    // Past `endSeconds`, just the finishing time is still to come.
    return share(spentSeconds, std::max(endSeconds - spentSeconds, 0.0) + finishingSeconds);
}

double searchSecondsToCome(double searchSeconds, BalancedNext::RungCount rungs) {
    if (rungs.measured <= 0 || rungs.toCome <= 0)
        return 0;
    // 30 seconds over 3 rungs with 2 to come give 20 seconds.
    return searchSeconds / rungs.measured * rungs.toCome;
}

}  // namespace veltrin::LadderProgress
