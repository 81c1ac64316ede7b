/*
 * Follows the set of pending jobs from one update to the next and turns its changes into an
 * activity. Jobs seen pending gather in a batch; when none is pending any more, settle looks up
 * how that batch ended, picks the reaction and empties the batch for the next one.
 */
#include "VeltrinCore/mascot/DozActivityTracker.h"

#include <vector>

namespace veltrin {

void DozActivityTracker::update(const std::unordered_map<UUID, FileOutcome>& outcomes) {
    std::unordered_set<UUID> pendingNow;
    for (const auto& [id, outcome] : outcomes) {
        if (outcome == FileOutcome::pending)
            pendingNow.insert(id);
    }
    // A list that arrives with finished jobs only also stops here, since both sets are empty, so
    // files that were never seen pending earn no reaction.
    if (pendingNow == pending_) {
        if (outcomes.empty())
            activity_ = DozActivity::resting();
        return;
    }
    pending_ = std::move(pendingNow);
    batch_.insert(pending_.begin(), pending_.end());
    if (!pending_.empty()) {
        activity_ = DozActivity::working();
        return;
    }
    settle(outcomes);
}

void DozActivityTracker::settle(const std::unordered_map<UUID, FileOutcome>& outcomes) {
    std::vector<FileOutcome> settled;
    for (const auto& id : batch_) {
        // A job that has left the list since it was pending has no outcome to count.
        if (auto entry = outcomes.find(id); entry != outcomes.end())
            settled.push_back(entry->second);
    }
    batch_.clear();
    // Raised before use, so the first batch is number 1, and two equal reactions in a row still
    // differ by number.
    ++settledBatches_;
    auto reaction = settledReaction(settled);
    activity_ =
        reaction ? DozActivity::reacting(*reaction, settledBatches_) : DozActivity::resting();
}

}  // namespace veltrin
