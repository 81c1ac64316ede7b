/*
 * Decides when drift may be corrected, spacing out corrections that follow one another.
 */
#include "VeltrinCore/preview/VideoSyncWindow.h"

#include <algorithm>
#include <cmath>

namespace veltrin {

void VideoSyncWindow::corrected(double now, double delay) {
    // The wait is 0.1 s times 2 to the power of `streak_`, read before it is raised: 0.4 s at 2,
    // and 3.2 s from 5 on.
    notBefore_ = now + delay + std::ldexp(0.1, std::min(streak_, 5));
    started_ = now + delay;
    ++streak_;
}

bool VideoSyncWindow::needsCorrection(double now, double drift, double tolerance) const {
    return std::isfinite(drift) && std::fabs(drift) > tolerance && now >= notBefore_;
}

}  // namespace veltrin
