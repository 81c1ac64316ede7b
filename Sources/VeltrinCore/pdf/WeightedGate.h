#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace veltrin {

// A counting gate for parallel work weighed in pixels: it admits an entrant while a slot is
// free and the weights inside, with the entrant's, stay within the budget. An empty gate admits
// any weight at once, even one above the budget, which then stays alone until it leaves.
// Waiters are not served in order: after every leave each re-checks, so a light weight may
// overtake a heavy one that still does not fit. Shared by the threads of one job step; every
// enter must be paired with exactly one leave of the same weight, on every path.
class WeightedGate {
  public:
    WeightedGate(std::int64_t budget, std::int64_t slots) : budget_(budget), slots_(slots) {}
    WeightedGate(const WeightedGate&) = delete;
    WeightedGate& operator=(const WeightedGate&) = delete;

    // Blocks until `weight` may enter, then takes a slot and adds it.
    void enter(std::int64_t weight);
    // Gives back the slot and the weight and wakes every waiter.
    void leave(std::int64_t weight);

    // Blocks until everyone inside has left, then holds the whole gate until leaveAlone(): for a
    // run with a deadline, which must not share the machine with the others. From the moment it
    // waits nobody else enters, so it waits only for the runs already inside.
    void enterAlone();
    void leaveAlone();

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    const std::int64_t budget_;
    const std::int64_t slots_;
    std::int64_t weight_ = 0;  // guarded by lock_
    std::int64_t count_ = 0;   // guarded by lock_
    int waitingAlone_ = 0;     // guarded by lock_
    bool alone_ = false;       // guarded by lock_
};

// Enters a gate for the lifetime of the object and leaves it on every way out.
class WeightedGateEntry {
  public:
    WeightedGateEntry(WeightedGate& gate, std::int64_t weight) : gate_(gate), weight_(weight) {
        gate_.enter(weight_);
    }
    // Enters alone (WeightedGate::enterAlone) instead.
    struct Alone {};
    WeightedGateEntry(WeightedGate& gate, Alone) : gate_(gate), alone_(true) { gate_.enterAlone(); }
    ~WeightedGateEntry() {
        if (alone_)
            gate_.leaveAlone();
        else
            gate_.leave(weight_);
    }
    WeightedGateEntry(const WeightedGateEntry&) = delete;
    WeightedGateEntry& operator=(const WeightedGateEntry&) = delete;

  private:
    WeightedGate& gate_;
    std::int64_t weight_ = 0;
    bool alone_ = false;
};

}  // namespace veltrin
