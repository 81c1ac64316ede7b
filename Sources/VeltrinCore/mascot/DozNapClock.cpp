#include "VeltrinCore/mascot/DozNapClock.h"

#include <algorithm>
#include <utility>

namespace veltrin {

// Compares the caller's times with the last touch; once a nap has started, only a touch ends it.
bool DozNapClock::touch(double at) {
    lastTouch_ = at;
    return std::exchange(napping_, false);
}

bool DozNapClock::tick(double at) {
    // After a touch at 100, the first nap can start at 280.
    if (napping_ || at < lastTouch_ + delay)
        return false;
    napping_ = true;
    return true;
}

double DozNapClock::remaining(double at) const {
    if (napping_)
        return 0;
    return std::max(0.0, lastTouch_ + delay - at);
}

}  // namespace veltrin
