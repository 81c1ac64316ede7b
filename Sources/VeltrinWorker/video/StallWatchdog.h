#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "VeltrinWorker/video/X264Child.h"

namespace veltrin {

// Watches one encoder run from a thread of its own and kills the encoder once it has shown no
// sign of life for longer than the idle limit: 300 s before its first frame, 60 s after, or
// the lower `stallSeconds` when given. Looks twice a second. The child must outlive the
// watchdog; destroying the watchdog stops and joins its thread.
class StallWatchdog {
  public:
    StallWatchdog(X264Child& child, std::optional<double> stallSeconds);
    ~StallWatchdog();
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;

    // Ends the watch; returns once the thread has ended. Idempotent.
    void stop();

    // The idle limit in seconds.
    static double limit(bool firstFrameFed, std::optional<double> stallSeconds);

  private:
    void watch(std::optional<double> stallSeconds);

    X264Child& child_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace veltrin
