#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/domain/Job.h"

// The status line's estimate of the time left, from the measured seconds of finished runs.
namespace veltrin::TimeLeft {

// The seconds the measured runs took for each second they were expected to take: the pace of
// this machine, learned from the first finished run on. Nothing before any run was measured.
std::optional<double> pace(const std::vector<Job>& jobs);
// Expected seconds at the learned pace; as they are while there is none.
double paced(double expectedSeconds, const std::vector<Job>& jobs);

// The seconds a running job still needs at the rate its own reports show, once they say it has
// done a tenth of its work: the seconds it had run at its last report × the share still to do
// ÷ the share done. Nothing for any other job.
std::optional<double> ownSecondsLeft(const Job& job);
// The longest ownSecondsLeft() of the list's jobs: the list cannot be done sooner.
std::optional<double> longestOwnSecondsLeft(const std::vector<Job>& jobs);

// The seconds the pending jobs still need, ÷ the lanes they share: a job whose own reports tell
// its rate by ownSecondsLeft(), every other by its expected seconds × the share it has still to
// do, at the learned pace. Where every file weighs the same and none has progressed this is the
// mean measured run × pending jobs ÷ lanes. Nothing without pending work or before a run was
// measured. A lane count below 1 counts as 1.
std::optional<double> files(const std::vector<Job>& jobs, int lanes);
// files() over the lanes the list runs in now: its running jobs, at least 1.
std::optional<double> ofRunningList(const std::vector<Job>& jobs);
// "less than a minute" below 60 s (or for a value that is not a number), else "about N min"
// with the minutes rounded half away from zero.
std::string phrase(double seconds);

// The time left as the status line shows it: it follows the estimate down, and up only when
// more jobs are pending than at the last update (files were added), so it never climbs back
// while the same work runs (a video running alone, a slow run measured); but never below
// `atLeast`, what a running job's own reports say it still needs, so a file slower than the
// pace learned is not said to end in less time than it shows it needs. The queue engine keeps
// one and updates it with every change of its list.
struct Held {
    std::optional<double> seconds;  // what to show; nothing when there is no estimate
    std::int64_t pending = 0;       // the pending jobs at the last update

    void update(std::optional<double> estimate, std::int64_t pendingJobs,
                std::optional<double> atLeast = std::nullopt);
    bool operator==(const Held&) const = default;
};

// The jobs of the list that are queued or running.
std::int64_t pendingJobs(const std::vector<Job>& jobs);

}  // namespace veltrin::TimeLeft
