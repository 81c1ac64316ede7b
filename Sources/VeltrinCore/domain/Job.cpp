/*
 * Derives what a job shows and may do from its stored fields: its own result, the states of its
 * alternatives and the user's pick. Copies are found through published and candidate,
 * chosenCandidate settles on one, and the save, weight and outcome questions build on that choice
 * so that they agree. Of the methods here only receive, advance and awaitAlternatives change the
 * job; receive stores the response the others read and takes the job out of the running state.
 */
#include "VeltrinCore/domain/Job.h"

#include <algorithm>
#include <cmath>

#include "VeltrinCore/protocol/ScratchBudget.h"
#include "VeltrinCore/queue/WorkEstimate.h"

namespace veltrin {

SourceKind Job::kind() const {
    std::optional<std::string_view> artifact;
    if (response && response->artifact)
        artifact = *response->artifact;
    return SourceKind::classify(source.filename().native(), artifact);
}

std::optional<Candidate> Job::published() const {
    return Candidate::make(scratch, response);
}

std::vector<Alternative> Job::offeredAlternatives() const {
    // Before a result there are no sizes or image facts, so zeros and false stand in. The
    // qualified name is needed because this member hides the free function that holds the rule.
    if (!response)
        return veltrin::offeredAlternatives(kind(), std::nullopt, 0, 0, state, false, false);
    return veltrin::offeredAlternatives(
        kind(), response->pngRoute, response->originalBytes, response->resultBytes, state,
        response->sharingCopy.value_or(false), response->grayscale.value_or(false));
}

bool Job::canPreview() const {
    return published().has_value() || !offeredAlternatives().empty();
}

std::optional<Candidate> Job::candidate(const PreviewSlot& slot) const {
    if (!slot.alternative)
        return published();
    // An alternative that was not requested has no entry and gives nothing; the job's own copy
    // does not stand in for it.
    auto entry = alternatives.find(*slot.alternative);
    if (entry == alternatives.end())
        return std::nullopt;
    return entry->second.candidate();
}

std::optional<Candidate> Job::automaticCandidate() const {
    if (auto own = published(); own && own->isChecked())
        return own;
    // The map iterates in key order, so the order of Alternative decides which checked copy wins.
    for (const auto& [alternative, state] : alternatives) {
        if (auto made = state.candidate(); made && made->isChecked())
            return made;
    }
    return std::nullopt;
}

std::optional<Candidate> Job::chosenCandidate() const {
    if (chosen) {
        // A pick is not asked whether it is checked, unlike the automatic choice, so an unchecked
        // copy can be reached only by picking it. A pick without a copy falls through to the
        // automatic choice.
        if (auto picked = candidate(*chosen))
            return picked;
    }
    return automaticCandidate();
}

std::vector<std::filesystem::path> Job::ownedScratch() const {
    std::vector<std::filesystem::path> folders;
    if (auto own = published())
        folders.push_back(own->scratch);
    for (const auto& [alternative, state] : alternatives) {
        if (auto made = state.candidate())
            folders.push_back(made->scratch);
    }
    return folders;
}

bool Job::hasWorkInFlight() const {
    if (state == JobState::queued || state == JobState::running)
        return true;
    for (const auto& [alternative, entry] : alternatives) {
        if (entry.isPending())
            return true;
    }
    return false;
}

bool Job::hasUnsavedCopy() const {
    if (published())
        return true;
    for (const auto& [alternative, entry] : alternatives) {
        if (entry.candidate())
            return true;
    }
    return false;
}

bool Job::holdsCopyToSave() const {
    return (state == JobState::ready || state == JobState::unchanged) &&
           chosenCandidate().has_value();
}

bool Job::holdsLighterCopy() const {
    // A saved job is let through separately because holdsCopyToSave accepts only ready and
    // unchanged jobs.
    if (state != JobState::saved && !holdsCopyToSave())
        return false;
    const auto weight = copyWeight();
    return !weight || weight->isLighter();
}

std::optional<CopyWeight> Job::weigh(const Candidate& copy) const {
    const auto original = response ? response->originalBytes : copy.result.originalBytes;
    // A size below 1 stands for unknown, so no comparison is made with it.
    if (original < 1)
        return std::nullopt;
    return CopyWeight{original, copy.bytes()};
}

std::optional<CopyWeight> Job::copyWeight() const {
    if (state == JobState::saved) {
        if (!response || response->originalBytes < 1)
            return std::nullopt;
        const auto original = response->originalBytes;
        // With an original of 1000 bytes and no known saved size this gives 1000 against 1000,
        // which is neither lighter nor larger.
        return CopyWeight{original, savedBytes.value_or(original)};
    }
    if (!holdsCopyToSave())
        return std::nullopt;
    // The check above has just established that chosenCandidate holds a value, so it can be
    // dereferenced.
    return weigh(*chosenCandidate());
}

void Job::awaitAlternatives() {
    for (auto& [alternative, entry] : alternatives) {
        // The whole state is compared, sentence included, so alternatives that failed for other
        // reasons stay failed.
        if (entry == AlternativeState::failed(ScratchBudget::notMadeYet))
            entry = AlternativeState::queued();
    }
}

double Job::weight() const {
    return expectedSeconds.value_or(WorkEstimate::fallback(source.filename().native()));
}

double Job::doneShare() const {
    if (state == JobState::queued)
        return 0;
    // The job's own reports win over the elapsed guess, even when the guess is higher.
    if (state == JobState::running)
        return std::clamp(progress.value_or(elapsedShare.value_or(0)), 0.0, 1.0);
    return 1;
}

void Job::advance(double value) {
    // Non-finite values must go before the clamp, which would pass NaN on and turn infinity into a
    // full 1. With progress at 0.4, a report of 0.3 changes nothing and one of 1.7 becomes 1.
    if (!std::isfinite(value) || state != JobState::running)
        return;
    value = std::clamp(value, 0.0, 1.0);
    if (!progress || value > *progress)
        progress = value;
}

bool Job::receive(const WorkerResult& result) {
    if (state != JobState::running)
        return false;
    // Progress keeps its last value; doneShare gives 1 from the new state alone.
    response = result;
    detail = result.message;
    switch (result.outcome) {
        case Outcome::ready:
            state = JobState::ready;
            break;
        case Outcome::unchanged:
            state = JobState::unchanged;
            break;
        case Outcome::skipped:
            state = JobState::skipped;
            break;
        case Outcome::failed:
            state = JobState::failed;
            break;
    }
    return true;
}

FileOutcome Job::outcome() const {
    switch (state) {
        case JobState::queued:
        case JobState::running:
            return FileOutcome::pending;
        case JobState::skipped:
        case JobState::failed:
            return FileOutcome::problem;
        case JobState::cancelled:
            return FileOutcome::canceled;
        case JobState::saved:
        case JobState::ready:
        case JobState::unchanged:
            break;
    }
    // Asked before the time limit below, since an unchanged job may still hold a lighter
    // alternative.
    if (holdsLighterCopy())
        return FileOutcome::lighter;
    // Kept only because its time ran out, the file was never judged.
    if (state == JobState::unchanged && !holdsCopyToSave() && response && response->timeRanOut)
        return FileOutcome::problem;
    return FileOutcome::alreadySmall;
}

}  // namespace veltrin
