#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace veltrin {

// The arithmetic of a gate that hands out memory and cores, without any waiting: who may enter
// now and with how many threads. A gate of `cores` cores admits an entrant while a core is free
// and the weights inside, with the entrant's, stay within `budget`; it grants the threads the
// entrant asks for, at most the cores still free, so the threads inside never add up to more
// than the gate's cores. An empty ledger admits any weight at once, even one above the budget,
// which then stays alone until it leaves.
struct GateLedger {
    std::int64_t budget = 0;
    std::int64_t cores = 1;
    std::int64_t weight = 0;     // of the entrants inside
    std::int64_t coresUsed = 0;  // threads granted to the entrants inside
    std::int64_t count = 0;      // entrants inside

    // The threads an entrant of `weight` asking for `threads` (at least 1 is asked) gets now,
    // or nothing while it must wait.
    std::optional<int> grant(std::int64_t entrantWeight, int threads) const;
    void enter(std::int64_t entrantWeight, int granted);
    void leave(std::int64_t entrantWeight, int granted);
};

// The threads each of `runs` runs meant to go at once asks for, so that together they fill the
// `cores` and no more than the gate can grant: the cores divided among them, rounded up, at
// least 1.
int fairShare(std::int64_t cores, std::size_t runs);

// A counting gate for parallel work weighed in bytes or pixels, which also hands out the cores
// the work may use (GateLedger). Waiters are not served in order: after every leave each
// re-checks, so a light weight may overtake a heavy one that still does not fit. Shared by the
// threads of one job step; every enter must be paired with exactly one leave of the same weight
// and granted threads, on every path.
class WeightedGate {
  public:
    // `cores` below 1 counts as 1.
    WeightedGate(std::int64_t budget, std::int64_t cores);
    WeightedGate(const WeightedGate&) = delete;
    WeightedGate& operator=(const WeightedGate&) = delete;

    // Blocks until `weight` may enter, then adds it and takes the cores granted; returns the
    // threads granted (1 to `threads`).
    int enter(std::int64_t weight, int threads = 1);
    // Gives back the weight and the granted threads and wakes every waiter.
    void leave(std::int64_t weight, int threads = 1);

    // Blocks until everyone inside has left, then holds the whole gate, all its cores included,
    // until leaveAlone(): for a run with a deadline, which must not share the machine with the
    // others. From the moment it waits nobody else enters, so it waits only for the runs
    // already inside.
    void enterAlone();
    void leaveAlone();

    std::int64_t cores() const { return ledger_.cores; }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    GateLedger ledger_;     // guarded by lock_; its budget and cores never change
    int waitingAlone_ = 0;  // guarded by lock_
    bool alone_ = false;    // guarded by lock_
};

// Enters a gate for the lifetime of the object and leaves it on every way out.
class WeightedGateEntry {
  public:
    WeightedGateEntry(WeightedGate& gate, std::int64_t weight, int threads = 1)
        : gate_(gate), weight_(weight), threads_(gate_.enter(weight_, threads)) {}
    // Enters alone (WeightedGate::enterAlone) instead, with every core of the gate.
    struct Alone {};
    WeightedGateEntry(WeightedGate& gate, Alone)
        : gate_(gate), threads_(static_cast<int>(gate.cores())), alone_(true) {
        gate_.enterAlone();
    }
    ~WeightedGateEntry() {
        if (alone_)
            gate_.leaveAlone();
        else
            gate_.leave(weight_, threads_);
    }
    WeightedGateEntry(const WeightedGateEntry&) = delete;
    WeightedGateEntry& operator=(const WeightedGateEntry&) = delete;

    // The threads the work inside may run.
    int threads() const { return threads_; }

  private:
    WeightedGate& gate_;
    std::int64_t weight_ = 0;
    int threads_ = 1;
    bool alone_ = false;
};

}  // namespace veltrin
