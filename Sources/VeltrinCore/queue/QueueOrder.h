#pragma once

#include <optional>
#include <vector>

#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/domain/WorkItem.h"

namespace veltrin::QueueOrder {

// The work item to run next: the first queued alternative in list order (webp, jpeg,
// keepEditing within a job) before any queued job, then the first queued job; nothing when
// nothing is queued.
std::optional<WorkItem> next(const std::vector<Job>& jobs);

}  // namespace veltrin::QueueOrder
