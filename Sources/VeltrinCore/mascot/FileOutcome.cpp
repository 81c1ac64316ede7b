#include "VeltrinCore/mascot/FileOutcome.h"

#include "VeltrinCore/domain/Job.h"

namespace veltrin {

FileOutcome outcome(const Job& job) {
    switch (job.state) {
        case JobState::queued:
        case JobState::running:
            return FileOutcome::pending;
        case JobState::skipped:
        case JobState::failed:
            return FileOutcome::problem;
        case JobState::cancelled:
            return FileOutcome::canceled;
        case JobState::saved:
            return FileOutcome::lighter;
        case JobState::ready:
        case JobState::unchanged:
            break;
    }
    return job.chosenCandidate() ? FileOutcome::lighter : FileOutcome::alreadySmall;
}

std::unordered_map<UUID, FileOutcome> outcomes(const std::vector<Job>& jobs) {
    std::unordered_map<UUID, FileOutcome> byId;
    for (const auto& job : jobs)
        byId.insert_or_assign(job.id, outcome(job));
    return byId;
}

}  // namespace veltrin
