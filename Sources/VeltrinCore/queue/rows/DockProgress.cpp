/*
 * Counts the unfinished jobs for the badge and asks for attention when work seen by the previous
 * call has run out.
 */
#include "VeltrinCore/queue/rows/DockProgress.h"

#include <algorithm>

namespace veltrin {

DockProgress DockProgress::update(const std::vector<Job>& jobs, bool wasWorking,
                                  bool applicationIsActive) {
    DockProgress progress;
    progress.pending = std::count_if(jobs.begin(), jobs.end(),
                                     [](const Job& job) { return isUnfinishedWork(job.state); });
    // The call after this one stays quiet, because it is handed the false stored below.
    progress.requestsAttention = wasWorking && progress.pending == 0 && !applicationIsActive;
    progress.wasWorking = progress.pending > 0;
    return progress;
}

std::optional<std::string> DockProgress::badgeLabel() const {
    if (pending <= 0)
        return std::nullopt;
    return std::to_string(pending);
}

}  // namespace veltrin
