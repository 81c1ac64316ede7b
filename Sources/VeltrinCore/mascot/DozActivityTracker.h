#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/mascot/DozActivity.h"
#include "VeltrinCore/mascot/FileOutcome.h"

namespace veltrin {

// Turns the job list into what the mascot is doing: working while any file is pending,
// reacting once when the whole batch has settled, resting otherwise. Files added while work
// is under way join the running batch. A plain value owned by the main window and updated on
// the main thread at every change of the list; it is never reset.
class DozActivityTracker {
  public:
    DozActivityTracker() = default;

    const DozActivity& activity() const { return activity_; }

    // Takes every job now in the list. A reaction stays in place (same batch number) while
    // the pending set does not change, becomes resting when the list empties, and working
    // when new work arrives.
    void update(const std::unordered_map<UUID, FileOutcome>& outcomes);

  private:
    void settle(const std::unordered_map<UUID, FileOutcome>& outcomes);

    DozActivity activity_ = DozActivity::resting();
    std::unordered_set<UUID> pending_;  // pending at the last update
    std::unordered_set<UUID> batch_;    // pending at any update since the last settle
    std::int64_t settledBatches_ = 0;
};

}  // namespace veltrin
