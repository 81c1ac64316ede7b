/*
 * Admits weighted entrants together or one alone, using one mutex and one condition variable for
 * both kinds of waiter.
 */
#include "VeltrinCore/pdf/WeightedGate.h"

namespace veltrin {

void WeightedGate::enter(std::int64_t weight) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] {
        return !alone_ && waitingAlone_ == 0 &&
               (count_ == 0 || (count_ < slots_ && weight_ + weight <= budget_));
    });
    weight_ += weight;
    ++count_;
}

void WeightedGate::leave(std::int64_t weight) {
    {
        std::lock_guard guard(lock_);
        weight_ -= weight;
        --count_;
    }
    // Every waiter, since the freed weight may let several in.
    changed_.notify_all();
}

void WeightedGate::enterAlone() {
    std::unique_lock guard(lock_);
    // Announced before waiting, because enter() holds back newcomers while this is above zero;
    // otherwise a steady flow of them could keep `count_` from reaching zero.
    ++waitingAlone_;
    changed_.wait(guard, [&] { return !alone_ && count_ == 0; });
    --waitingAlone_;
    alone_ = true;
}

void WeightedGate::leaveAlone() {
    {
        std::lock_guard guard(lock_);
        alone_ = false;
    }
    changed_.notify_all();
}

}  // namespace veltrin
