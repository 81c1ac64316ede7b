#pragma once

#include <optional>

// When the updater checks: every hour in the background, and again when the application
// becomes active at least half an hour after the last check. Times are seconds on one clock.
namespace veltrin::UpdateSchedule {

inline constexpr double interval = 3600;
inline constexpr double onActivationAfter = 1800;

// A background check is always allowed; one the user starts only while the queue is not busy.
constexpr bool mayCheck(bool userInitiated, bool busy) {
    return !(userInitiated && busy);
}

constexpr bool checksOnActivation(std::optional<double> lastCheck, double now) {
    return !lastCheck || now - *lastCheck >= onActivationAfter;
}

}  // namespace veltrin::UpdateSchedule
