/*
 * Decides whether another worker may start now and how many cores it gets. With nothing running,
 * next leaves the answer to ScratchBudget; otherwise it needs a free lane, no running item that
 * must run alone, a next item not yet running that may share, and room in the budget, and answers
 * Idle at the first that fails. coresFor uses the same runsAlone test, so an item given every
 * processor is one that next does not start beside others.
 */
#include "VeltrinCore/queue/QueueLanes.h"

#include <algorithm>
#include <limits>

#include "VeltrinCore/protocol/JobCores.h"
#include "VeltrinCore/queue/QueueOrder.h"
#include "VeltrinCore/queue/WorkEstimate.h"

namespace veltrin::QueueLanes {

namespace {

// Each lane, the new one included, keeps two fifths of the budget free for its work.
bool fitsAnotherLane(std::int64_t held, std::int64_t budget, std::size_t running) {
    // A budget of 100 reserves 40 per lane: a second lane fits while at most 20 is held, and a
    // third would need 120.
    const std::int64_t reserve = budget / 5 * 2;
    const std::int64_t used = std::max<std::int64_t>(held, 0);
    const auto lanes = static_cast<std::int64_t>(running) + 1;
    // Dividing finds the overflow before the multiplication below could cause it; a reserve of 0
    // is excluded as it cannot be a divisor.
    if (reserve > 0 && lanes > (std::numeric_limits<std::int64_t>::max() - used) / reserve)
        return false;
    return used + reserve * lanes <= budget;
}

// The pointer leads into `jobs`, so it must not outlive that list or any change to it.
const Job* jobOf(const WorkItem& item, const std::vector<Job>& jobs) {
    auto job = std::find_if(jobs.begin(), jobs.end(),
                            [&](const Job& candidate) { return candidate.id == item.jobID; });
    return job == jobs.end() ? nullptr : &*job;
}

}  // namespace

int Cores::perLane() const {
    return JobCores::perLane(processors, lanes);
}

bool isHeavyImage(const Job& job) {
    const auto kind = SourceKind::classify(job.source.filename().native(), std::nullopt);
    if (kind.kind != SourceKind::Case::image)
        return false;
    return !job.expectedSeconds ||
           *job.expectedSeconds >= WorkEstimate::seconds(WorkEstimate::Image{heavyImagePixels});
}

bool runsAlone(const WorkItem& item, const std::vector<Job>& jobs, const ParallelRules& rules,
               const Cores& cores) {
    if (rules.runsAlone(item, jobs))
        return true;
    const Job* job = jobOf(item, jobs);
    // Two lanes on two processors leave one core each, so a heavy image runs alone; on four
    // processors each lane has two and it may share.
    return cores.perLane() < heavyImageCores && job != nullptr && isHeavyImage(*job);
}

int coresFor(const WorkItem& item, const std::vector<Job>& jobs, const ParallelRules& rules,
             const Cores& cores) {
    return runsAlone(item, jobs, rules, cores) ? std::max(1, cores.processors) : cores.perLane();
}

ScratchBudget::Step next(const std::vector<Job>& jobs, const std::vector<WorkItem>& running,
                         std::int64_t held, std::int64_t budget, const ParallelRules& rules,
                         const Cores& cores) {
    if (running.empty())
        return ScratchBudget(budget).next(jobs, held);
    if (static_cast<std::int64_t>(running.size()) >= cores.lanes)
        return ScratchBudget::Idle{};
    for (const auto& item : running) {
        if (runsAlone(item, jobs, rules, cores))
            return ScratchBudget::Idle{};
    }
    auto candidate = QueueOrder::next(jobs);
    // The next item in line may already hold a lane; answering Idle keeps it from being started
    // twice.
    if (!candidate || std::find(running.begin(), running.end(), *candidate) != running.end())
        return ScratchBudget::Idle{};
    if (runsAlone(*candidate, jobs, rules, cores) || !fitsAnotherLane(held, budget, running.size()))
        return ScratchBudget::Idle{};
    return ScratchBudget::Start{*candidate};
}

}  // namespace veltrin::QueueLanes
