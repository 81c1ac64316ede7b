#include "VeltrinWorker/ladders/PNGSqueeze.h"

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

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
        throw VeltrinError(late ? Refusals::timeLimit : Refusals::memoryLimit);
    }
    if (status != 0)
        throw VeltrinError(Refusals::encodeFailed("PNG"));
}

}  // namespace veltrin
