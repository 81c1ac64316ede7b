/*
 * Checks a gate that limits both the total weight and the number of those inside, here a budget of
 * 10 with two or four slots. The test thread fills the gate, an Entrant blocks on a thread of its
 * own, and leaving the gate lets it in. Weights are handed back by the test thread, since a place
 * is not tied to the thread that took it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "VeltrinCore/pdf/WeightedGate.h"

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
    // Joining blocks until the gate has let the thread in, so each test makes room before the
    // Entrant's scope ends.
    ~Entrant() { thread_.join(); }
    // Whether it is still outside after a short while.
    bool waits() {
        // A thread that is slow to start also counts as waiting, so a busy machine cannot fail
        // this check.
        std::this_thread::sleep_for(50ms);
        return !inside;
    }
    // Whether it got in within a short while.
    bool entered() {
        // Gives up after 2,000 × 5 ms, about ten seconds, but returns as soon as the flag is set.
        for (int i = 0; i < 2000 && !inside; ++i)
            std::this_thread::sleep_for(5ms);
        return inside;
    }

    // Declared before `thread_`, so that the flag is initialised before the thread that sets it
    // can run.
    std::atomic<bool> inside = false;

  private:
    std::thread thread_;
};

TEST(WeightedGate, AdmitsWhileTheBudgetAllows) {
    WeightedGate gate(10, 2);
    gate.enter(8);
    {
        // 8 + 3 exceeds 10 while a slot is still free, so the weight alone holds it back.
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
        // Weight 0 always fits the budget; only the two taken slots can stop it.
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
    // 25 could never fit a budget of 10, so an empty gate has to admit it or it would wait for
    // ever.
    gate.enter(25);
    {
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
        // 2 + 1 fits the budget and slots are free, so only the waiting run can hold this one
        // back. It is created after `alone` has been seen waiting, which fixes their order.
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

}  // namespace
}  // namespace veltrin
