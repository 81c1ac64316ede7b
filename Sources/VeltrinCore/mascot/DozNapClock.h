#pragma once

namespace veltrin {

// The idle timer that sends the bird to sleep. Times are seconds on a monotonic clock that the
// caller reads (the performance uses the uptime, which stands still while the computer
// sleeps). A plain value, main thread only.
class DozNapClock {
  public:
    static constexpr double delay = 180;

    // Last touched at `now`, not napping.
    explicit DozNapClock(double now) : lastTouch_(now) {}

    // Records activity at `at` and ends any nap; returns whether the bird was napping.
    bool touch(double at);
    // True exactly when this call starts a nap: the first tick at or after `delay` seconds
    // without a touch.
    bool tick(double at);
    // Seconds until the nap is due; 0 while napping or overdue.
    double remaining(double at) const;

    bool napping() const { return napping_; }

  private:
    double lastTouch_;
    bool napping_ = false;
};

}  // namespace veltrin
