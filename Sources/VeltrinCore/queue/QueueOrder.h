#pragma once

#include <optional>
#include <vector>

#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/domain/WorkItem.h"

namespace veltrin::QueueOrder {

// The work item to run next: the first queued alternative in list order (webp, jpeg,
// keepEditing within a job) before any queued job, then the first queued job; nothing when
// nothing is queued, or when that job is still arriving: then nothing until it has arrived, unless
// its disk is found not to answer (`silent`), which lets the next one go first.
std::optional<WorkItem> next(const std::vector<Job>& jobs);

}  // namespace veltrin::QueueOrder
