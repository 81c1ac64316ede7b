#include "VeltrinPlatform/system/SystemClock.h"

#include <ctime>

namespace veltrin {

namespace {

class SteadyClock final : public Clock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock& systemClock() {
    static const SteadyClock clock;
    return clock;
}

std::int64_t calendarSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace veltrin
