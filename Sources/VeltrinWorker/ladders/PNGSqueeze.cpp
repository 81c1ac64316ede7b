#include "VeltrinWorker/ladders/PNGSqueeze.h"
#include "VeltrinWorker/tools/ThreadArguments.h"

#include <algorithm>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/DecodeDeadline.h"

namespace veltrin {

int losslessSqueezeLevel(std::int64_t pixels, int wanted) {
    // Processor seconds of oxipng 4.0.3 on photograph mosaics stored with zlib's fastest level,
    // on this 8-core x86_64 machine under a load of 30-39 from other builds: level 1 (one
    // trial) 7.9 s at 12 megapixels and 43 s at 40; level 2 (eight trials) 13 s and 116 s; level
    // 4 tries three times level 2's trials. A job shares the machine, so the processor seconds
    // are what must fit: level 4 up to 12 megapixels, level 2 up to 24, level 1 beyond, whose
    // copy of the 40-megapixel mosaic was 47.8 MB against level 2's 46.0 MB.
    constexpr std::int64_t level4Pixels = 12'000'000;
    constexpr std::int64_t level2Pixels = 24'000'000;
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
    const auto ending = job.tools().toolAt(
        job.tools().helper("oxipng"), withOptions(oxipngThreads(job.cores()), arguments),
        {.until = until, .residentCeiling = limits.residentCeiling});
    if (ending.kind == ProcessEnding::Kind::timedOut)
        throw DecodeDeadline::Stopped{};
    if (ending.kind == ProcessEnding::Kind::stopped)
        throw VeltrinError(FailureKind::refusal, Refusals::memoryLimit);
    if (!ending.succeeded())
        throw VeltrinError(FailureKind::refusal, Refusals::encodeFailed("PNG"));
}

}  // namespace veltrin
