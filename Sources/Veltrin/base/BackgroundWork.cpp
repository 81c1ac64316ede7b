#include "Veltrin/base/BackgroundWork.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {
namespace {

// Every lane alive, for `finishAll`; touched on the main thread only.
std::vector<BackgroundWork*>& lanes() {
    static std::vector<BackgroundWork*> alive;
    return alive;
}

}  // namespace

// Never destroyed, as no lane for the run is: a thread still held by a share when the program
// ends must not be waited for.
BackgroundWork& BackgroundWork::disk() {
    static auto* lane = new BackgroundWork(diskThreads);
    return *lane;
}

BackgroundWork& BackgroundWork::panels() {
    static auto* lane = new BackgroundWork(panelThreads);
    return *lane;
}

BackgroundWork& BackgroundWork::network() {
    static auto* lane = new BackgroundWork(2);
    return *lane;
}

BackgroundWork::BackgroundWork(int threads) : pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(threads);
    lanes().push_back(this);
}

BackgroundWork::~BackgroundWork() {
    std::erase(lanes(), this);
    pool_->waitForDone();
}

bool BackgroundWork::finishAll(std::optional<std::chrono::milliseconds> bound) {
    const auto& clock = systemClock();
    const auto giveUp = clock.now() + bound.value_or(std::chrono::milliseconds::zero());
    // QThreadPool's own convention: -1 waits without limit.
    const auto left = [&]() -> int {
        if (!bound)
            return -1;
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - clock.now());
        return static_cast<int>(std::max<std::int64_t>(rest.count(), 0));
    };
    bool finished = true;
    for (auto* lane : lanes())
        finished = lane->pool_->waitForDone(left()) && finished;
    return QThreadPool::globalInstance()->waitForDone(left()) && finished;
}

}  // namespace veltrin
