/*
 * Counts finished jobs in one pass and derives the fraction and label from the two counts.
 */
#include "VeltrinCore/queue/QueueProgress.h"

namespace veltrin {

QueueProgress QueueProgress::of(const std::vector<JobState>& states) {
    QueueProgress progress;
    for (auto state : states) {
        ++progress.total;
        // Done is defined by exclusion, so a new JobState counts as finished unless it is named
        // here.
        if (state != JobState::queued && state != JobState::running)
            ++progress.done;
    }
    return progress;
}

double QueueProgress::fraction() const {
    return total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
}

std::string QueueProgress::label() const {
    return std::to_string(done) + " of " + std::to_string(total);
}

}  // namespace veltrin
