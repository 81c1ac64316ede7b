#include "VeltrinCore/queue/QueueOrder.h"

namespace veltrin::QueueOrder {

std::optional<WorkItem> next(const std::vector<Job>& jobs) {
    for (const auto& job : jobs) {
        for (const auto& [alternative, state] : job.alternatives) {
            if (state == AlternativeState::queued())
                return WorkItem::of(job.id, alternative);
        }
    }
    for (const auto& job : jobs) {
        if (job.state != JobState::queued)
            continue;
        if (!job.arriving)
            return WorkItem::job(job.id);
        // Files start in the order added, but one whose disk does not answer holds up no other.
        if (job.sourceStanding != SourceStanding::silent)
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace veltrin::QueueOrder
