#pragma once

#include <chrono>

namespace veltrin {

// Where the time comes from: the system's monotonic clock in the programs (the platform's
// systemClock()), or the processor time of the thread reading it where work is bounded by that
// (threadProcessorClock()), a clock a test moves by hand. Implementations are safe from any
// thread.
class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;

    // Seconds from `start` to now: the one way elapsed time is counted.
    double secondsSince(TimePoint start) const {
        return std::chrono::duration<double>(now() - start).count();
    }
    // `seconds` as the clock's duration, for deadlines.
    static Duration seconds(double seconds) {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    }
};

}  // namespace veltrin
