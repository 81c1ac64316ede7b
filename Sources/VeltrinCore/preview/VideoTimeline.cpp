/*
 * Converts between positions in seconds and frame numbers, and formats times as text. The
 * constructor replaces an unusable duration or rate, so the later arithmetic can divide by `fps_`
 * freely. Snapping and stepping both go from position to frame and back through `time`, so their
 * results obey the same limits.
 */
#include "VeltrinCore/preview/VideoTimeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veltrin {

namespace {

// Frame counts and seconds beyond this are clamped before they become integers.
constexpr double largest = 1e15;

}  // namespace

VideoTimeline::VideoTimeline(double duration, double fps)
    : duration_(std::isfinite(duration) && duration > 0 ? duration : 0),
      fps_(std::isfinite(fps) && fps >= 1 ? fps : 30) {}

std::int64_t VideoTimeline::lastFrame() const {
    // A partly filled last frame counts: 1.01 s at 30 fps is 30.3 frames, rounded up to 31, so the
    // last index is 30. A duration of 0 still leaves frame 0.
    return std::max<std::int64_t>(
        0, static_cast<std::int64_t>(std::min(std::ceil(duration_ * fps_), largest)) - 1);
}

std::int64_t VideoTimeline::frame(double position) const {
    if (!std::isfinite(position))
        return 0;
    // Clamped while still a double, because converting an out-of-range value to an integer is
    // undefined.
    double index = std::clamp(std::floor(position * fps_), 0.0, static_cast<double>(lastFrame()));
    return static_cast<std::int64_t>(index);
}

double VideoTimeline::time(std::int64_t index) const {
    std::int64_t k = std::clamp<std::int64_t>(index, 0, lastFrame());
    // The upper limit keeps the result at least 0.5 ms before the end, or at 0 when the duration
    // is shorter than that.
    return std::min(std::max(duration_ - 0.0005, 0.0), static_cast<double>(k) / fps_ + landing);
}

double VideoTimeline::snapped(double position) const {
    return time(frame(position));
}

double VideoTimeline::stepped(double from, std::int64_t by) const {
    // Clamped before adding so that no count overflows.
    std::int64_t at = frame(from);
    std::int64_t last = lastFrame();
    // Compares with the frames left instead of the sum: from frame 3 with last frame 9, a step of
    // 100 exceeds 6 and lands on 9.
    if (by >= 0)
        return time(by > last - at ? last : at + by);
    return time(by < -at ? 0 : at + by);
}

std::string VideoTimeline::label(double seconds) {
    std::int64_t s = 0;
    // Anything negative, NaN or infinite reads 0:00. Fractions are cut off, so 59.9 gives 0:59 and
    // 3,725 gives 1:02:05.
    if (std::isfinite(seconds) && seconds > 0)
        s = static_cast<std::int64_t>(std::floor(std::min(seconds, largest)));
    char text[48];
    if (s < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    }
    return text;
}

std::string VideoTimeline::spoken(double position) const {
    return label(position) + " of " + label(duration_);
}

}  // namespace veltrin
