#pragma once

#include <limits>

namespace veltrin {

// The moment (seconds of a monotonic clock) before which no drift correction may follow a
// common start of both players. A new window allows corrections at once. Plain value.
class VideoSyncWindow {
  public:
    double notBefore() const { return notBefore_; }

    // A start was requested at `now` to begin `delay` later: corrections wait until 0.1 s
    // after that start.
    void scheduled(double now, double delay) { notBefore_ = now + delay + 0.1; }
    // A finite drift beyond the tolerance, once the window has passed.
    bool needsCorrection(double now, double drift, double tolerance) const;

  private:
    double notBefore_ = -std::numeric_limits<double>::infinity();
};

}  // namespace veltrin
