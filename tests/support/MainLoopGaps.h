#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace veltrin::testing {

// The largest gap between the turns of a 50 ms timer on the main thread while it lives: how long
// the window would have been frozen.
class MainLoopGaps {
  public:
    MainLoopGaps() {
        tick_.setInterval(50);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            largest_ = std::max(largest_, std::chrono::duration<double>(now - last_).count());
            last_ = now;
        });
        tick_.start();
    }
    double largestSeconds() const {
        return std::max(largest_, std::chrono::duration<double>(Clock::now() - last_).count());
    }

  private:
    using Clock = std::chrono::steady_clock;
    QTimer tick_;
    Clock::time_point last_ = Clock::now();
    double largest_ = 0;
};

}  // namespace veltrin::testing
