/*
 * Admits runs while their summed weight fits the budget and a core is free. GateLedger does the
 * sums without locking; WeightedGate guards it with one mutex and wakes the waiters whenever
 * something leaves. A caller must hand leave the same weight and the thread count that enter
 * returned, or the totals drift.
 */
#include "VeltrinWorker/tools/WeightedGate.h"

#include <algorithm>

namespace veltrin {

std::optional<int> GateLedger::grant(std::int64_t entrantWeight, int threads) const {
    const std::int64_t asked = std::max(1, threads);
    // An empty gate takes even an entrant heavier than the budget, which could otherwise never
    // enter.
    if (count == 0)
        return static_cast<int>(std::min(asked, cores));
    if (coresUsed >= cores || weight + entrantWeight > budget)
        return std::nullopt;
    // A grant may be smaller than asked: with 6 of 8 cores used, asking for 4 gives 2.
    return static_cast<int>(std::min(asked, cores - coresUsed));
}

void GateLedger::enter(std::int64_t entrantWeight, int granted) {
    weight += entrantWeight;
    coresUsed += granted;
    ++count;
}

void GateLedger::leave(std::int64_t entrantWeight, int granted) {
    weight -= entrantWeight;
    coresUsed -= granted;
    --count;
}

int fairShare(std::int64_t cores, std::size_t runs) {
    const auto among = std::max<std::int64_t>(1, static_cast<std::int64_t>(runs));
    // Rounds up, so 8 cores among 3 runs give 3 each.
    return static_cast<int>(std::max<std::int64_t>(1, (cores + among - 1) / among));
}

WeightedGate::WeightedGate(std::int64_t budget, std::int64_t cores)
    : ledger_{budget, std::max<std::int64_t>(1, cores)} {}

int WeightedGate::enter(std::int64_t weight, int threads) {
    std::unique_lock guard(lock_);
    std::optional<int> granted;
    changed_.wait(guard, [&] {
        // A waiting enterAlone already holds newcomers back, so the gate can drain.
        if (alone_ || waitingAlone_ > 0)
            return false;
        granted = ledger_.grant(weight, threads);
        return granted.has_value();
    });
    ledger_.enter(weight, *granted);
    return *granted;
}

void WeightedGate::leave(std::int64_t weight, int threads) {
    {
        std::lock_guard guard(lock_);
        ledger_.leave(weight, threads);
    }
    // Every waiter, since the freed weight may let several in.
    changed_.notify_all();
}

void WeightedGate::enterAlone() {
    std::unique_lock guard(lock_);
    ++waitingAlone_;
    changed_.wait(guard, [&] { return !alone_ && ledger_.count == 0; });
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
