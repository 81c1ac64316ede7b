#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/domain/Job.h"

// The status line's estimate of the time left, from the measured seconds of finished runs.
namespace veltrin::TimeLeft {

inline constexpr int minimumSamples = 2;

// The mean measured seconds of the list's runs × pending jobs ÷ the lanes they share; nothing
// without pending work or with fewer than minimumSamples measured runs. A lane count below 1
// counts as 1.
std::optional<double> files(const std::vector<Job>& jobs, int lanes);
// "less than a minute" below 60 s (or for a value that is not a number), else "about N min"
// with the minutes rounded half away from zero.
std::string phrase(double seconds);

}  // namespace veltrin::TimeLeft
