#include "VeltrinCore/queue/TimeLeft.h"

#include <algorithm>
#include <cmath>

namespace veltrin::TimeLeft {

namespace {

bool isPending(const Job& job) {
    return job.state == JobState::queued || job.state == JobState::running;
}

}  // namespace

std::int64_t pendingJobs(const std::vector<Job>& jobs) {
    return std::count_if(jobs.begin(), jobs.end(), isPending);
}

std::optional<double> pace(const std::vector<Job>& jobs) {
    double measuredSeconds = 0;
    double measuredWork = 0;
    for (const auto& job : jobs) {
        if (job.balancedSeconds) {
            measuredSeconds += *job.balancedSeconds;
            measuredWork += job.weight();
        }
    }
    if (!(measuredWork > 0))
        return std::nullopt;
    return measuredSeconds / measuredWork;
}

double paced(double expectedSeconds, const std::vector<Job>& jobs) {
    return expectedSeconds * pace(jobs).value_or(1);
}

std::optional<double> files(const std::vector<Job>& jobs, int lanes) {
    std::int64_t pending = 0;
    double pendingWork = 0;
    for (const auto& job : jobs) {
        if (isPending(job)) {
            ++pending;
            pendingWork += job.weight() * (1 - job.doneShare());
        }
    }
    const auto learned = pace(jobs);
    if (pending == 0 || !learned)
        return std::nullopt;
    const auto parallel = lanes < 1 ? 1 : std::min<std::int64_t>(pending, lanes);
    return *learned * pendingWork / static_cast<double>(parallel);
}

std::optional<double> ofRunningList(const std::vector<Job>& jobs) {
    const auto running = std::count_if(
        jobs.begin(), jobs.end(), [](const Job& job) { return job.state == JobState::running; });
    return files(jobs, static_cast<int>(std::max<std::int64_t>(running, 1)));
}

std::string phrase(double seconds) {
    if (std::isnan(seconds) || seconds < 60)
        return "less than a minute";
    // Bounded so that an absurd estimate still converts to a whole number.
    const double minutes = std::min(std::round(seconds / 60), 1e12);
    return "about " + std::to_string(static_cast<long long>(minutes)) + " min";
}

void Held::update(std::optional<double> estimate, std::int64_t pendingJobs) {
    const bool moreWork = pendingJobs > pending;
    pending = pendingJobs;
    if (!estimate || !seconds || moreWork || std::isnan(*seconds))
        seconds = estimate;
    else
        seconds = std::min(*seconds, *estimate);
}

}  // namespace veltrin::TimeLeft
