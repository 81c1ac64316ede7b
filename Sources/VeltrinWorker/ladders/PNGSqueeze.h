#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinWorker/job/JobContext.h"

namespace veltrin {

// The limits oxipng's squeezes keep: a deadline from the search's time budget and a ceiling on
// what the worker's group holds while one runs.
struct SqueezeLimits {
    // What the worker's group may hold while oxipng squeezes: the group's limit less what may
    // grow between two looks. oxipng held 1.34 GB squeezing a 40-megapixel RGB photograph and
    // 1.71 GB for an RGBA one, which took the group to 1.98 GB.
    static constexpr std::uint64_t groupCeiling = 1'900'000'000;

    double timeBudget;  // seconds from the job's start
    std::uint64_t residentCeiling = groupCeiling;

    // The job's own budget and the group ceiling.
    static SqueezeLimits of(const JobContext& job);
    // 10 s past the budget, well before the application's own limit.
    Clock::TimePoint deadline(const JobContext& job) const;
};

// The oxipng level of a lossless squeeze of a `pixels`-pixel image: `wanted`, or fewer trials
// where `wanted`'s would not end within the budget. oxipng's own timeout does not interrupt a
// trial already running, and each trial of a large image is long.
int losslessSqueezeLevel(std::int64_t pixels, int wanted);

// Runs oxipng with `arguments`, stopped at `until` or before the group holds the limits'
// ceiling rather than leaving the job to be killed: a squeeze stopped at `until` throws
// DecodeDeadline::Stopped, as any step the job's budget stops, one stopped at the ceiling the
// memory sentence, and any other failure throws the PNG encode-failed sentence.
void squeezePNG(const JobContext& job, const std::vector<std::string>& arguments,
                std::optional<Clock::TimePoint> until, const SqueezeLimits& limits);

}  // namespace veltrin
