/*
 * Reduces a batch's outcomes to one reaction by rank, and gives out an activity's reaction and
 * batch number only while it is reacting.
 */
#include "VeltrinCore/mascot/DozActivity.h"

#include <algorithm>

namespace veltrin {

std::optional<DozReaction> settledReaction(const std::vector<FileOutcome>& outcomes) {
    auto holds = [&](FileOutcome wanted) {
        return std::find(outcomes.begin(), outcomes.end(), wanted) != outcomes.end();
    };
    // The order of these tests is the ranking: lighter, problem, lighter gives concern, because a
    // problem is looked for first.
    if (holds(FileOutcome::problem))
        return DozReaction::concern;
    if (holds(FileOutcome::lighter))
        return DozReaction::celebrate;
    if (holds(FileOutcome::alreadySmall))
        return DozReaction::shrug;
    return std::nullopt;
}

// Resting and working activities carry celebrate and batch 0 as filler, so the kind must be
// checked first.
std::optional<DozReaction> DozActivity::reaction() const {
    if (kind_ != Kind::reacting)
        return std::nullopt;
    return reaction_;
}

std::optional<std::int64_t> DozActivity::batch() const {
    if (kind_ != Kind::reacting)
        return std::nullopt;
    return batch_;
}

}  // namespace veltrin
