/*
 * Stops the displayed fraction from falling by drawing a new straight line to 1 each time the real
 * fraction drops.
 */
#include "VeltrinCore/queue/MonotonicProgress.h"

#include <algorithm>
#include <cmath>

namespace veltrin {

void MonotonicProgress::update(double real, bool settled) {
    if (settled) {
        *this = MonotonicProgress();
        return;
    }
    const double r = std::isfinite(real) ? std::clamp(real, 0.0, 1.0) : lastReal;
    if (lastReal > r) {
        anchorReal = r;
        anchorShown = shown;
    }
    lastReal = r;
    // Say shown is 0.6 when real falls to 0.2: real back at 0.6 then gives 0.6 + 0.4 * 0.4 / 0.8 =
    // 0.8.
    const double target = anchorReal >= 1 ? 1
                                          : anchorShown + std::max(r - anchorReal, 0.0) *
                                                              (1 - anchorShown) / (1 - anchorReal);
    shown = std::max(shown, std::min(target, 1.0));
}

}  // namespace veltrin
