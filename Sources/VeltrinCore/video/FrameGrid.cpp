#include "VeltrinCore/video/FrameGrid.h"

#include <algorithm>
#include <cmath>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

constexpr double longestPicture = 120;      // seconds
constexpr double shortestSpacing = 0.0005;  // seconds

// The most slots a stream may fill: twice the expected count plus ten seconds and ten slots.
std::int64_t slotCap(double fps, double durationSeconds) {
    double expected = std::trunc(fps * durationSeconds);
    double wholeFps = std::trunc(fps);
    double cap = 2 * expected + 10 * wholeFps + 10;
    // Beyond 2^53 slots no real stream is meant; such a bound cannot be trusted either.
    if (!std::isfinite(cap) || !(fps > 0) || cap > 9'007'199'254'740'992.0)
        throw VeltrinError(FailureKind::refusal, Refusals::videoTimestamps);
    return static_cast<std::int64_t>(cap);
}

}  // namespace

FrameGrid::FrameGrid(double t0, double fps, double durationSeconds)
    : t0_(t0), interval_(1 / fps), cap_(slotCap(fps, durationSeconds)), latest_(t0) {
    if (!std::isfinite(t0))
        throw VeltrinError(FailureKind::refusal, Refusals::videoTimestamps);
}

std::int64_t FrameGrid::place(double next) {
    if (!std::isfinite(next))
        throw VeltrinError(FailureKind::refusal, Refusals::videoTimestamps);
    ++placed_;
    if (next - latest_ < VideoShare::frameTimeTolerance)
        ++bunched_;
    latest_ = std::max(latest_, next);
    double due = next - VideoShare::frameTimeTolerance;
    // Worked in doubles until the count is known to be small: a wild time must not overflow.
    double gap = std::ceil((due - t0_) / interval_) - static_cast<double>(filled_);
    if (gap > static_cast<double>(cap_ - filled_) || interval_ * gap > interval_ + longestPicture)
        throw VeltrinError(FailureKind::refusal, Refusals::videoTimestamps);
    if (t0_ + static_cast<double>(filled_) * interval_ >= due)
        return 0;
    auto slots = static_cast<std::int64_t>(gap);
    filled_ += slots;
    return slots;
}

bool FrameGrid::collapsed() const {
    return bunched_ >= 2 && 2 * bunched_ > placed_;
}

bool FrameGrid::plausibleSpacing(double seconds) {
    return seconds >= shortestSpacing && seconds <= longestPicture;
}

}  // namespace veltrin
