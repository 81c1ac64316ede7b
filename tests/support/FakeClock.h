#pragma once

#include <atomic>

#include "VeltrinCore/base/Clock.h"

namespace veltrin::testing {

// A clock that moves only when the test says so; it starts at the clock's epoch. Safe from any
// thread.
class FakeClock final : public Clock {
  public:
    TimePoint now() const override { return now_.load(); }
    void advance(double seconds) { now_ = now_.load() + Clock::seconds(seconds); }

  private:
    std::atomic<TimePoint> now_{TimePoint{}};
};

}  // namespace veltrin::testing
