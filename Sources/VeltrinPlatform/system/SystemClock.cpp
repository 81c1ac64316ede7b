#include "VeltrinPlatform/system/SystemClock.h"

#include <ctime>

namespace veltrin {

namespace {

class SteadyClock final : public Clock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

class ThreadProcessorClock final : public Clock {
  public:
    TimePoint now() const override {
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return TimePoint(std::chrono::duration_cast<Duration>(
            std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec)));
    }
};

}  // namespace

const Clock& systemClock() {
    static const SteadyClock clock;
    return clock;
}

const Clock& threadProcessorClock() {
    static const ThreadProcessorClock clock;
    return clock;
}

std::int64_t calendarSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace veltrin
