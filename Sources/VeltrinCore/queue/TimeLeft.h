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

// The expected seconds of the pending jobs not yet done (each job's weight × the share it has
// still to do), at the learned pace, ÷ the lanes they share. Where every file weighs the same
// and none has progressed this is the mean measured run × pending jobs ÷ lanes. Nothing without
// pending work or before a run was measured. A lane count below 1 counts as 1.
std::optional<double> files(const std::vector<Job>& jobs, int lanes);
// files() over the lanes the list runs in now: its running jobs, at least 1.
std::optional<double> ofRunningList(const std::vector<Job>& jobs);
// "less than a minute" below 60 s (or for a value that is not a number), else "about N min"
// with the minutes rounded half away from zero.
std::string phrase(double seconds);

// The time left as the status line shows it: it follows the estimate down, and up only when
// more jobs are pending than at the last update (files were added), so it never climbs back
// while the same work runs (a video running alone, a slow run measured). The queue engine keeps
// one and updates it with every change of its list.
struct Held {
    std::optional<double> seconds;  // what to show; nothing when there is no estimate
    std::int64_t pending = 0;       // the pending jobs at the last update

    void update(std::optional<double> estimate, std::int64_t pendingJobs);
    bool operator==(const Held&) const = default;
};

// The jobs of the list that are queued or running.
std::int64_t pendingJobs(const std::vector<Job>& jobs);

}  // namespace veltrin::TimeLeft
