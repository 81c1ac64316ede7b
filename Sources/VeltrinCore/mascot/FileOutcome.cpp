/*
 * Asks each job for its outcome once, in list order; insert_or_assign, unlike emplace, overwrites
 * an earlier entry.
 */
#include "VeltrinCore/mascot/FileOutcome.h"

#include "VeltrinCore/domain/Job.h"

namespace veltrin {

std::unordered_map<UUID, FileOutcome> outcomes(const std::vector<Job>& jobs) {
    std::unordered_map<UUID, FileOutcome> byId;
    for (const auto& job : jobs)
        byId.insert_or_assign(job.id, job.outcome());
    return byId;
}

}  // namespace veltrin
