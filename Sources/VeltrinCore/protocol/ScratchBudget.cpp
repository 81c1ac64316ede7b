#include "VeltrinCore/protocol/ScratchBudget.h"

#include <charconv>

#include "VeltrinCore/queue/QueueOrder.h"

namespace veltrin {

namespace {

// A whole decimal number with an optional sign and nothing else.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

ScratchBudget ScratchBudget::from(const std::map<std::string, std::string>& environment) {
    auto entry = environment.find(environmentKey);
    if (entry == environment.end())
        return standard();
    auto value = wholeNumber(entry->second);
    if (!value || *value < 1 || *value >= standardLimit)
        return standard();
    return ScratchBudget(*value);
}

bool ScratchBudget::fits(std::int64_t needed, std::int64_t held) const {
    return held < 1 || needed <= limit_ - held;
}

ScratchBudget::Step ScratchBudget::next(const std::vector<Job>& jobs, std::int64_t held) const {
    auto item = QueueOrder::next(jobs);
    if (!item)
        return Idle{};
    if (held >= 1 && held > limit_ - reserve()) {
        if (item->alternative)
            return NotMade{item->jobID, *item->alternative};
        return WaitForSpace{item->jobID};
    }
    return Start{*item};
}

}  // namespace veltrin
