#pragma once

#include <cstdint>
#include <vector>

#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/domain/WorkItem.h"
#include "VeltrinCore/protocol/ScratchBudget.h"
#include "VeltrinCore/queue/ParallelRules.h"

// What the queue engine may start now, under the lane count, the work that runs alone and the
// scratch budget. Pure and stateless: the engine asks again each time a lane ends or work
// arrives.
namespace veltrin::QueueLanes {

// `running`: the items holding a lane; `held`: bytes finished copies hold in the scratch root
// (a negative value counts as 0); `budget`: the scratch limit; `lanes`: the engine's lane
// count. With nothing running this is the single-lane rule of ScratchBudget, which alone may
// answer WaitForSpace or NotMade; with lanes running the answer is Start or Idle, and nothing
// overtakes the item next in line.
ScratchBudget::Step next(const std::vector<Job>& jobs, const std::vector<WorkItem>& running,
                         std::int64_t held, std::int64_t budget, const ParallelRules& rules,
                         int lanes);

}  // namespace veltrin::QueueLanes
