#include "VeltrinCore/queue/TimeLeft.h"

#include <algorithm>
#include <cmath>

namespace veltrin::TimeLeft {

std::optional<double> files(const std::vector<Job>& jobs, int lanes) {
    std::int64_t pending = 0;
    std::vector<double> samples;
    for (const auto& job : jobs) {
        if (job.state == JobState::queued || job.state == JobState::running)
            ++pending;
        if (job.balancedSeconds)
            samples.push_back(*job.balancedSeconds);
    }
    if (pending == 0 || samples.size() < static_cast<std::size_t>(minimumSamples))
        return std::nullopt;
    double sum = 0;
    for (double sample : samples)
        sum += sample;
    const double mean = sum / static_cast<double>(samples.size());
    const auto parallel = lanes < 1 ? 1 : std::min<std::int64_t>(pending, lanes);
    return mean * static_cast<double>(pending) / static_cast<double>(parallel);
}

std::string phrase(double seconds) {
    if (std::isnan(seconds) || seconds < 60)
        return "less than a minute";
    // Bounded so that an absurd estimate still converts to a whole number.
    const double minutes = std::min(std::round(seconds / 60), 1e12);
    return "about " + std::to_string(static_cast<long long>(minutes)) + " min";
}

}  // namespace veltrin::TimeLeft
