#include "VeltrinCore/preview/VideoSyncWindow.h"

#include <cmath>

namespace veltrin {

bool VideoSyncWindow::needsCorrection(double now, double drift, double tolerance) const {
    return std::isfinite(drift) && std::fabs(drift) > tolerance && now >= notBefore_;
}

}  // namespace veltrin
