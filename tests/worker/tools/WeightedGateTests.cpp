/*
 * Exercises a gate that admits runs while their weights fit a budget and cores are free, and the
 * arithmetic behind its decisions. Blocking is tested with entrants on threads of their own: a
 * test sees one wait, frees room from the main thread, then sees it get in. What enters by hand
 * must leave by hand with the same weight, while WeightedGateEntry holds its place for a scope.
 * The ledger and `fairShare` are tested as plain calculations without threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "VeltrinWorker/tools/WeightedGate.h"

namespace veltrin {
namespace {

using namespace std::chrono_literals;

// An entrant on its own thread; `inside` turns true once the gate let it in.
class Entrant {
  public:
    Entrant(WeightedGate& gate, std::int64_t weight)
        : Entrant([&gate, weight] { gate.enter(weight); }) {}
    explicit Entrant(std::function<void()> enter)
        : thread_([this, enter = std::move(enter)] {
              enter();
              inside = true;
          }) {}
    // Joining blocks until `enter` has returned, so a test must make room for its entrant before
    // the scope ends, or it hangs here.
    ~Entrant() { thread_.join(); }
    // Whether it is still outside after a short while.
    bool waits() {
        // A thread that is slow to start also counts as waiting, so a busy machine cannot make
        // this check fail.
        std::this_thread::sleep_for(50ms);
        return !inside;
    }
    // Whether it got in within a short while.
    bool entered() {
        // Polls for up to 2000 * 5 ms = 10 s but stops as soon as the flag is set, so the long
        // limit costs time only when the entrant stays out.
        for (int i = 0; i < 2000 && !inside; ++i)
            std::this_thread::sleep_for(5ms);
        return inside;
    }

    std::atomic<bool> inside = false;

  private:
    // Must stay declared after `inside`. Members are initialised in order, and the thread sets
    // that flag as soon as it gets in.
    std::thread thread_;
};

TEST(WeightedGate, AdmitsWhileTheBudgetAllows) {
    WeightedGate gate(10, 2);
    gate.enter(8);
    {
        // 8 + 3 = 11 is over the budget of 10 while one of the two slots is free, so the weight
        // alone holds it back.
        Entrant heavy(gate, 3);
        EXPECT_TRUE(heavy.waits());
        gate.leave(8);
        EXPECT_TRUE(heavy.entered());
    }
    gate.leave(3);
}

TEST(WeightedGate, AdmitsWhileASlotIsFree) {
    WeightedGate gate(10, 2);
    gate.enter(8);
    gate.enter(2);  // fits beside the 8 at once
    {
        // A weight of 0 always fits the budget, so only the two taken slots can hold this one
        // back.
        Entrant third(gate, 0);
        EXPECT_TRUE(third.waits());
        gate.leave(2);
        EXPECT_TRUE(third.entered());
    }
    gate.leave(8);
    gate.leave(0);
}

TEST(WeightedGate, AnOversizedWeightEntersAnEmptyGateAndStaysAlone) {
    WeightedGate gate(10, 4);
    gate.enter(25);
    {
        // The 25 inside already exceeds the budget of 10, so even a weight of 1 has to wait
        // although slots are free.
        Entrant light(gate, 1);
        EXPECT_TRUE(light.waits());
        gate.leave(25);
        EXPECT_TRUE(light.entered());
    }
    gate.leave(1);
}

TEST(WeightedGate, ARunAloneWaitsForThoseInsideAndKeepsNewcomersOut) {
    WeightedGate gate(10, 4);
    gate.enter(2);
    {
        Entrant alone([&gate] { gate.enterAlone(); });
        EXPECT_TRUE(alone.waits());
        // Its weight would fit, as 2 + 1 is within 10 and slots are free, so only the run waiting
        // to be alone keeps it out. Without that rule a stream of light runs could delay the other
        // one forever.
        Entrant light(gate, 1);
        EXPECT_TRUE(light.waits()) << "a newcomer overtook the run waiting to be alone";
        gate.leave(2);
        EXPECT_TRUE(alone.entered());
        EXPECT_TRUE(light.waits()) << "a newcomer joined the run alone";
        gate.leaveAlone();
        EXPECT_TRUE(light.entered());
    }
    gate.leave(1);
}

struct GrantCase {
    const char* name;
    GateLedger ledger;  // budget, cores, weight, coresUsed, count
    std::int64_t weight;
    int threads;
    // The number of threads the run may use, or nullopt when it has to wait.
    std::optional<int> granted;
};

TEST(GateLedger, GrantsMemoryAndCores) {
    // The thread grant is the smaller of what is asked and what is free: with 6 of 8 cores used, a
    // request for 4 gets 2. The budget may be met exactly, so 90 + 10 fits in 100 but 95 + 10 does
    // not. Only an empty gate ignores the budget.
    const GrantCase cases[] = {
        {"an empty gate grants what is asked", {100, 8, 0, 0, 0}, 10, 4, 4},
        {"an empty gate grants no more than its cores", {100, 8, 0, 0, 0}, 10, 12, 8},
        {"asking for none counts as one", {100, 8, 0, 0, 0}, 10, 0, 1},
        {"an empty gate admits a weight above the budget", {100, 8, 0, 0, 0}, 500, 2, 2},
        {"a run beside others gets the cores still free", {100, 8, 20, 6, 2}, 10, 4, 2},
        {"no free core: it waits", {100, 8, 20, 8, 2}, 10, 1, std::nullopt},
        {"no room in the budget: it waits", {100, 8, 95, 1, 1}, 10, 1, std::nullopt},
        {"exactly the budget still fits", {100, 8, 90, 1, 1}, 10, 1, 1},
        {"a lone core runs one at a time", {100, 1, 0, 1, 1}, 0, 1, std::nullopt},
        {"a lane of two cores", {100, 2, 10, 1, 1}, 10, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ledger.grant(c.weight, c.threads), c.granted);
    }
}

TEST(GateLedger, FairShareFillsTheCoresAmongTheRuns) {
    struct Case {
        std::int64_t cores;
        std::size_t runs;
        int share;
    };
    // Shares are not rounded down: 8 cores among 3 runs give 3 each, 9 in total, and the gate then
    // grants the last run only the 2 still free. A share is at least 1, and no runs count as one.
    const Case cases[] = {{8, 1, 8}, {8, 2, 4}, {8, 3, 3}, {8, 16, 1}, {2, 3, 1},
                          {1, 1, 1}, {8, 0, 8}, {4, 4, 1}, {3, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores, " + std::to_string(c.runs) + " runs");
        EXPECT_EQ(fairShare(c.cores, c.runs), c.share);
    }
}

// Many runs asking for their fair share at once never hold more threads than the gate's cores.
TEST(WeightedGate, TheThreadsInsideNeverExceedItsCores) {
    constexpr std::int64_t cores = 3;
    // Twelve runs of weight 10 need 120 of the 1000, so the cores are the only limit here.
    WeightedGate gate(1000, cores);
    std::atomic<int> inside = 0;
    std::atomic<int> most = 0;
    {
        std::vector<std::jthread> runs;
        for (int i = 0; i < 12; ++i) {
            runs.emplace_back([&, i] {
                // Even runs ask for 1 thread and odd ones for fairShare(3, 2) = 2, so the requests
                // do not always fill the cores evenly.
                WeightedGateEntry entry(gate, 10, i % 2 == 0 ? 1 : fairShare(cores, 2));
                const int now = inside += entry.threads();
                int seen = most;
                // Raises `most` to `now` unless another thread has stored a higher value. A failed
                // exchange reloads `seen`, so the comparison is repeated with the current value.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(2ms);
                // Subtracted before `entry` is destroyed and gives its cores back. The other way
                // round, a newcomer could be counted while this run still was, and the total would
                // seem to exceed the cores.
                inside -= entry.threads();
            });
        }
    }
    EXPECT_LE(most, cores);
    EXPECT_GE(most, 1);
    EXPECT_EQ(inside, 0);
}

TEST(WeightedGate, ARunAloneHasEveryCore) {
    WeightedGate gate(10, 6);
    WeightedGateEntry alone(gate, WeightedGateEntry::Alone{});
    EXPECT_EQ(alone.threads(), 6);
}

}  // namespace
}  // namespace veltrin
