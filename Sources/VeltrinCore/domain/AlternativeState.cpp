/*
 * Answers questions about a requested alternative by asking which type its variant holds.
 */
#include "VeltrinCore/domain/AlternativeState.h"

#include "VeltrinCore/protocol/ScratchBudget.h"
#include "VeltrinCore/wording/ErrorFallback.h"

namespace veltrin {

bool AlternativeState::isPending() const {
    return std::holds_alternative<Queued>(value_) || std::holds_alternative<Running>(value_);
}

std::optional<Candidate> AlternativeState::candidate() const {
    if (const auto* made = std::get_if<Candidate>(&value_))
        return *made;
    return std::nullopt;
}

// The sentence itself is the key: a failure whose text differs by one character is final. The
// timeRanOut mark plays no part.
bool AlternativeState::isRetryable() const {
    const auto* failure = std::get_if<Failed>(&value_);
    return failure && (failure->sentence == ScratchBudget::notMadeYet ||
                       failure->sentence == ErrorFallback::transient);
}

// No state means never requested. Queued, running and done all block a new request, so a run is
// not started twice.
bool AlternativeState::mayRequest(const std::optional<AlternativeState>& state) {
    return !state || state->isRetryable();
}

}  // namespace veltrin
