#include "VeltrinWorker/ladders/PNGSqueeze.h"

#include <algorithm>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

int losslessSqueezeLevel(std::int64_t pixels, int wanted) {
    // MEASURE
    constexpr std::int64_t level4Pixels = 16'000'000;
    constexpr std::int64_t level2Pixels = 32'000'000;
    const int fitting = pixels <= level4Pixels ? 4 : pixels <= level2Pixels ? 2 : 1;
    return std::min(wanted, fitting);
}

SqueezeLimits SqueezeLimits::of(const JobContext& job) {
    return {job.timeBudget()};
}

Clock::TimePoint SqueezeLimits::deadline(const JobContext& job) const {
    return job.started() + Clock::seconds(timeBudget + 10);
}

void squeezePNG(const JobContext& job, const std::vector<std::string>& arguments,
                std::optional<Clock::TimePoint> until, const SqueezeLimits& limits) {
    const int status = job.tools().toolAt(job.tools().helper("oxipng"), arguments, std::nullopt,
                                          false, until, limits.residentCeiling);
    if (status == ToolRunner::killedByRunner) {
        const bool late = until && job.clock().now() >= *until;
        throw VeltrinError(FailureKind::refusal,
                           late ? Refusals::timeLimit : Refusals::memoryLimit);
    }
    if (status != 0)
        throw VeltrinError(FailureKind::refusal, Refusals::encodeFailed("PNG"));
}

}  // namespace veltrin
