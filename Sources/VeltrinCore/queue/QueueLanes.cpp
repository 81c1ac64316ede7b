#include "VeltrinCore/queue/QueueLanes.h"

#include <algorithm>
#include <limits>

#include "VeltrinCore/queue/QueueOrder.h"

namespace veltrin::QueueLanes {

namespace {

// Each lane, the new one included, keeps two fifths of the budget free for its work.
bool fitsAnotherLane(std::int64_t held, std::int64_t budget, std::size_t running) {
    const std::int64_t reserve = budget / 5 * 2;
    const std::int64_t used = std::max<std::int64_t>(held, 0);
    const auto lanes = static_cast<std::int64_t>(running) + 1;
    if (reserve > 0 && lanes > (std::numeric_limits<std::int64_t>::max() - used) / reserve)
        return false;
    return used + reserve * lanes <= budget;
}

}  // namespace

ScratchBudget::Step next(const std::vector<Job>& jobs, const std::vector<WorkItem>& running,
                         std::int64_t held, std::int64_t budget, const ParallelRules& rules,
                         int lanes) {
    if (running.empty())
        return ScratchBudget(budget).next(jobs, held);
    if (static_cast<std::int64_t>(running.size()) >= lanes)
        return ScratchBudget::Idle{};
    for (const auto& item : running) {
        if (rules.runsAlone(item, jobs))
            return ScratchBudget::Idle{};
    }
    auto candidate = QueueOrder::next(jobs);
    if (!candidate || std::find(running.begin(), running.end(), *candidate) != running.end())
        return ScratchBudget::Idle{};
    if (rules.runsAlone(*candidate, jobs) || !fitsAnotherLane(held, budget, running.size()))
        return ScratchBudget::Idle{};
    return ScratchBudget::Start{*candidate};
}

}  // namespace veltrin::QueueLanes
