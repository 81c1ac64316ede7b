/*
 * Averages the jobs' done shares, weighted by job.weight(), in one pass over the list.
 */
#include "VeltrinCore/queue/BatchProgress.h"

#include <algorithm>

namespace veltrin::BatchProgress {

double fraction(const std::vector<Job>& jobs) {
    double total = 0;
    double done = 0;
    for (const auto& job : jobs) {
        total += job.weight();
        done += job.weight() * job.doneShare();
    }
    // Negated so that a NaN total also returns 0 instead of reaching the division.
    if (!(total > 0))
        return 0;
    return std::min(done / total, 1.0);
}

}  // namespace veltrin::BatchProgress
