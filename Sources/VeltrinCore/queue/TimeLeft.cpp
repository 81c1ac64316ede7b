/*
 * Estimates the time left for a job list. Measured runs give a pace, the ratio of real to expected
 * seconds; pending jobs are then priced by their own progress where that is telling, else by the
 * pace, and shared among the lanes. Held smooths successive estimates for display and is the one
 * piece of state kept here.
 */
#include "VeltrinCore/queue/TimeLeft.h"

#include <algorithm>
#include <cmath>

namespace veltrin::TimeLeft {

namespace {

bool isPending(const Job& job) {
    return job.state == JobState::queued || job.state == JobState::running;
}

// Below a tenth of its work a job's own rate says little: its first report may come after
// fixed work such as staging, and a small share magnifies every second.
constexpr double ownRateFrom = 0.1;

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
    // Written as a negation so that a NaN sum is refused as well as zero, which protects the
    // division.
    if (!(measuredWork > 0))
        return std::nullopt;
    return measuredSeconds / measuredWork;
}

double paced(double expectedSeconds, const std::vector<Job>& jobs) {
    return expectedSeconds * pace(jobs).value_or(1);
}

std::optional<double> ownSecondsLeft(const Job& job) {
    if (job.state != JobState::running || !job.progress || !job.progressSeconds)
        return std::nullopt;
    const double done = *job.progress;
    if (!(done >= ownRateFrom) || !(*job.progressSeconds > 0))
        return std::nullopt;
    // With 0.25 done after 30 s, this gives 30 × 0.75 ÷ 0.25 = 90 s.
    return *job.progressSeconds * (1 - done) / done;
}

std::optional<double> longestOwnSecondsLeft(const std::vector<Job>& jobs) {
    std::optional<double> longest;
    for (const auto& job : jobs) {
        if (const auto own = ownSecondsLeft(job); own && (!longest || *own > *longest))
            longest = own;
    }
    return longest;
}

std::optional<double> files(const std::vector<Job>& jobs, int lanes) {
    const auto learned = pace(jobs);
    if (!learned)
        return std::nullopt;
    std::int64_t pending = 0;
    double pendingSeconds = 0;
    for (const auto& job : jobs) {
        if (!isPending(job))
            continue;
        ++pending;
        const auto own = ownSecondsLeft(job);
        pendingSeconds += own ? *own : job.weight() * (1 - job.doneShare()) * *learned;
    }
    if (pending == 0)
        return std::nullopt;
    // Lanes beyond the number of pending jobs don't help: 2 jobs needing 100 s together on 4 lanes
    // give 50 s, not 25.
    const auto parallel = lanes < 1 ? 1 : std::min<std::int64_t>(pending, lanes);
    return pendingSeconds / static_cast<double>(parallel);
}

std::optional<double> ofRunningList(const std::vector<Job>& jobs) {
    const auto running = std::count_if(
        jobs.begin(), jobs.end(), [](const Job& job) { return job.state == JobState::running; });
    return files(jobs, static_cast<int>(std::max<std::int64_t>(running, 1)));
}

std::string phrase(double seconds) {
    // NaN is tested by name because it compares false with 60 and would otherwise reach the
    // integer conversion.
    if (std::isnan(seconds) || seconds < 60)
        return "less than a minute";
    // Bounded so that an absurd estimate still converts to a whole number.
    const double minutes = std::min(std::round(seconds / 60), 1e12);
    return "about " + std::to_string(static_cast<long long>(minutes)) + " min";
}

void Held::update(std::optional<double> estimate, std::int64_t pendingJobs,
                  std::optional<double> atLeast) {
    const bool moreWork = pendingJobs > pending;
    pending = pendingJobs;
    // A NaN held value must be replaced, since std::min would keep it for good.
    if (!estimate || !seconds || moreWork || std::isnan(*seconds))
        seconds = estimate;
    else
        seconds = std::min(*seconds, *estimate);
    // Runs after the choice above so that it can lift the result: 120 s held against an estimate
    // of 150 s stays 120, but an `atLeast` of 140 makes it 140. Without an estimate there is
    // nothing to lift.
    if (seconds && atLeast && *atLeast > *seconds)
        seconds = atLeast;
}

}  // namespace veltrin::TimeLeft
