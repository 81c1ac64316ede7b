#pragma once

#include <chrono>
#include <thread>

namespace veltrin::testing {

// How long a test waits for something before it fails: only a condition that never holds
// reaches it, so it is long enough for a machine whose cores are all busy several times over
// (another program's threads, a worker or helper kept off the processors for seconds).
inline constexpr std::chrono::milliseconds patience{120'000};

// Checks `condition` every few milliseconds on this thread, without running any event loop,
// until it holds or `limit` passes; whether it came to hold. For waits on other threads and
// processes, never on a fixed number of tries, which a busy machine outlasts.
template <typename Condition>
bool polled(Condition condition, std::chrono::milliseconds limit = patience) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace veltrin::testing
