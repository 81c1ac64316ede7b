/*
 * Compares each piece's time with the position reached so far and answers with silence to add,
 * samples to drop and samples to keep. The first piece that overlaps the window fixes the start.
 */
#include "VeltrinCore/sound/SamplePlacement.h"

#include <algorithm>

namespace veltrin {

SamplePlacement::Step SamplePlacement::place(std::optional<std::int64_t> start,
                                             std::int64_t count) {
    if (!start_)
        return start ? first(*start, count) : first(0, count);
    Step step;
    // At position 1,000 with a tolerance of 100, a start of 1,300 gives 300 samples of silence,
    // while 1,050 adds none.
    const std::int64_t drift = start ? *start - position_ : 0;
    if (drift > settings_.tolerance)
        step.silence = std::min(drift, room());
    else if (drift < -settings_.tolerance && settings_.trimOverlaps)
        step.skip = std::min(-drift, count);
    position_ += step.silence;
    step.keep = std::min(count - step.skip, room());
    position_ += step.keep;
    return step;
}

SamplePlacement::Step SamplePlacement::first(std::int64_t start, std::int64_t count) {
    // A piece wholly outside the window leaves `start_` unset, so the next one is still treated as
    // the first.
    if (start + count <= 0 || start >= settings_.end)
        return {0, count, 0};
    Step step;
    step.skip = std::max<std::int64_t>(-start, 0);
    if (start > 0 && start <= settings_.leastDelay) {
        step.silence = start;
        start_ = 0;
    } else {
        start_ = std::max<std::int64_t>(start, 0);
    }
    position_ = *start_ + step.silence;
    step.keep = std::min(count - step.skip, room());
    position_ += step.keep;
    return step;
}

std::int64_t SamplePlacement::room() const {
    return std::max<std::int64_t>(settings_.end - position_, 0);
}

}  // namespace veltrin
