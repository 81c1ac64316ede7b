#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "VeltrinCore/base/Clock.h"

namespace veltrin {

// The wall time of pieces of work running side by side, shared out among them: while n pieces
// run, each is charged one n-th of every second, so the charges add up to the wall time they
// took together and none counts the others' time as its own. When the pieces compete for the
// machine (processors, a memory gate), a piece run alone costs about its charge; a search that
// plans its next probe on its slowest one corrects itself from that probe's own time.
//
// Safe from any thread; `clock` must outlive it.
class SharedWallTime {
  public:
    explicit SharedWallTime(const Clock& clock) : clock_(clock) {}

    // A piece starts now; the answer names it for `end`.
    std::size_t begin();
    // The piece named `piece` ends now; answers the seconds charged to it. A piece is ended
    // once; ending it again answers the same charge.
    double end(std::size_t piece);

  private:
    // Shares the time since the last begin or end among the pieces then running.
    void settle();

    const Clock& clock_;
    std::mutex mutex_;
    Clock::TimePoint settled_{};
    std::vector<double> charged_;
    std::vector<bool> running_;
    std::size_t runningCount_ = 0;
};

}  // namespace veltrin
