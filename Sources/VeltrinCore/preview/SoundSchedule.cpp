/*
 * Works out when the next sound frame would be heard and turns its distance from the due time into
 * frames.
 */
#include "VeltrinCore/preview/SoundSchedule.h"

#include <algorithm>
#include <cmath>

namespace veltrin {

std::int64_t SoundSchedule::correction(double now, std::int64_t handed, std::int64_t sound,
                                       double heard) const {
    double queued = static_cast<double>(handed) / rate_ - (std::isfinite(heard) ? heard : 0);
    double heardAt = now + std::clamp(queued, 0.0, longestQueue);
    // At rate 48,000 with `now` at `start_`, 4,800 frames handed and nothing heard or sent as
    // sound, this is -0.1 s: skip 4,800 frames.
    double ahead = static_cast<double>(sound) / rate_ - (heardAt - start_);
    if (std::fabs(ahead) <= tolerance)
        return 0;
    return static_cast<std::int64_t>(std::llround(ahead * rate_));
}

}  // namespace veltrin
