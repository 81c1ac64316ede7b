#include "VeltrinPlatform/system/SystemClock.h"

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

}  // namespace veltrin
