#include "VeltrinMedia/image/DecodeDeadline.h"

#include <atomic>

namespace veltrin {

namespace {

// The deadline in force, read by every decoding thread, libheif's among them.
std::atomic<const Clock*> deadlineClock = nullptr;
std::atomic<Clock::TimePoint> deadlineTime;

}  // namespace

DecodeDeadline::DecodeDeadline(const Clock& clock, Clock::TimePoint deadline) {
    deadlineTime.store(deadline);
    deadlineClock.store(&clock);
}

DecodeDeadline::~DecodeDeadline() {
    deadlineClock.store(nullptr);
}

bool DecodeDeadline::hasPassed() {
    const Clock* clock = deadlineClock.load();
    return clock && clock->now() >= deadlineTime.load();
}

void DecodeDeadline::check() {
    if (hasPassed())
        throw Stopped();
}

}  // namespace veltrin
