/*
 * Decides whether the next queued work item may start, given the bytes scratch already holds.
 */
#include "VeltrinCore/protocol/ScratchBudget.h"

#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/queue/QueueOrder.h"

namespace veltrin {

ScratchBudget ScratchBudget::from(const std::map<std::string, std::string>& environment) {
    auto entry = environment.find(environmentKey);
    if (entry == environment.end())
        return standard();
    auto value = parseWholeNumber(entry->second);
    if (!value || *value < 1 || *value >= standardLimit)
        return standard();
    return ScratchBudget(*value);
}

bool ScratchBudget::fits(std::int64_t needed, std::int64_t held) const {
    // Subtracting `held` from the limit avoids the overflow that `needed + held` could reach.
    return held < 1 || needed <= limit_ - held;
}

ScratchBudget::Step ScratchBudget::next(const std::vector<Job>& jobs, std::int64_t held) const {
    auto item = QueueOrder::next(jobs);
    if (!item)
        return Idle{};
    // With the standard limit the reserve is 600,000,000, so items start until more than
    // 900,000,000 bytes are held. Beyond that an alternative is refused, while a job's own run
    // waits.
    if (held >= 1 && held > limit_ - reserve()) {
        if (item->alternative)
            return NotMade{item->jobID, *item->alternative};
        return WaitForSpace{item->jobID};
    }
    return Start{*item};
}

}  // namespace veltrin
