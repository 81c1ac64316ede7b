#pragma once

#include <functional>
#include <memory>

namespace veltrin {

// A pending wait of a DozClock. Destroying it cancels the call, also from inside the call.
class DozWait {
  public:
    virtual ~DozWait() = default;
};

// The mascot's sense of time, injectable so that tests can run three minutes in an instant.
// Main thread only.
class DozClock {
  public:
    virtual ~DozClock() = default;

    // Seconds on a monotonic clock that stands still while the computer sleeps.
    virtual double uptime() const = 0;
    // Calls `done` from the event loop, once, after `seconds` on a monotonic clock that keeps
    // counting while the computer sleeps; never after the returned wait is destroyed.
    virtual std::unique_ptr<DozWait> wait(double seconds, std::function<void()> done) = 0;

    // The system's clocks: the monotonic clock and a boot-time timer.
    static DozClock& system();
};

}  // namespace veltrin
