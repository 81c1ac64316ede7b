/*
 * Polls an encoder's idle time on a separate thread and kills it once over the limit. The thread
 * starts in the constructor and ends after one kill or when stop() sets done_ under the lock and
 * wakes it.
 */
#include "VeltrinWorker/video/StallWatchdog.h"

#include <chrono>

namespace veltrin {

namespace {

constexpr auto lookEvery = std::chrono::milliseconds(500);
constexpr double idleBeforeFirstFrame = 300;
constexpr double idleAfterFirstFrame = 60;

}  // namespace

// thread_ is declared last, so the lock, condition and flag exist before watch() uses them.
StallWatchdog::StallWatchdog(X264Child& child, std::optional<double> stallSeconds)
    : child_(child), thread_([this, stallSeconds] { watch(stallSeconds); }) {}

StallWatchdog::~StallWatchdog() {
    stop();
}

void StallWatchdog::stop() {
    {
        std::lock_guard hold(lock_);
        done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

double StallWatchdog::limit(bool firstFrameFed, std::optional<double> stallSeconds) {
    const double standard = firstFrameFed ? idleAfterFirstFrame : idleBeforeFirstFrame;
    // Before the first frame, 120 gives 120; after it, 60.
    return stallSeconds && *stallSeconds < standard ? *stallSeconds : standard;
}

void StallWatchdog::watch(std::optional<double> stallSeconds) {
    std::unique_lock hold(lock_);
    // The wait frees the lock, so stop() can set done_ between looks.
    while (!wake_.wait_for(hold, lookEvery, [this] { return done_; })) {
        if (child_.idleSeconds() > limit(child_.firstFrameFed(), stallSeconds)) {
            child_.killStalled();
            return;
        }
    }
}

}  // namespace veltrin
