/*
 * Charges wall time to overlapping pieces of work, with one mutex guarding all the bookkeeping.
 * Both `begin` and `end` settle the time passed before they change who is running.
 */
#include "VeltrinCore/protocol/SharedWallTime.h"

namespace veltrin {

std::size_t SharedWallTime::begin() {
    std::lock_guard guard(mutex_);
    settle();
    charged_.push_back(0);
    running_.push_back(true);
    ++runningCount_;
    return charged_.size() - 1;
}

double SharedWallTime::end(std::size_t piece) {
    std::lock_guard guard(mutex_);
    settle();
    if (running_.at(piece)) {
        running_[piece] = false;
        --runningCount_;
    }
    return charged_[piece];
}

void SharedWallTime::settle() {
    const auto now = clock_.now();
    if (runningCount_ > 0) {
        // If A starts at 0 s, B at 4 s and A ends at 10 s, A is charged 4 + 3 = 7 s and B 3 s so
        // far.
        const double share = std::chrono::duration<double>(now - settled_).count() /
                             static_cast<double>(runningCount_);
        for (std::size_t i = 0; i < charged_.size(); ++i) {
            if (running_[i])
                charged_[i] += share;
        }
    }
    settled_ = now;
}

}  // namespace veltrin
