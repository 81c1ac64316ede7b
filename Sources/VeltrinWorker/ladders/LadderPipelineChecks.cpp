/*
 * Binds the ladder's callable checks to the image pipeline by wrapping its functions in lambdas.
 * Nothing is measured here; the work happens when the ladder calls a check, and the JPEG checks
 * that need `flow` share one and the same object.
 */
#include "VeltrinWorker/ladders/LadderPipelineChecks.h"

#include "VeltrinWorker/image/ImageQuality.h"
#include "VeltrinWorker/image/jpeg/JPEGCandidates.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"
#include "VeltrinWorker/job/JobContext.h"

namespace veltrin {

namespace fs = std::filesystem;

LadderChecks pipelineLadderChecks(JobContext& job, JPEGFlowState& flow, const JPEGReference& jpeg,
                                  ReferenceRaster& referenceRaster) {
    LadderChecks checks;
    checks.canMeasureGlobalJPEG = [&job](int width, int height) {
        return canMeasureGlobalJPEG(job, width, height);
    };
    // `jpeg` is captured by value, unlike the job and the flow, so the caller's own copy may end
    // first. The unnamed pixel buffer goes unused.
    checks.globalJPEGScore = [&job, &flow, jpeg](const fs::path& candidate, const fs::path& decoded,
                                                 const fs::path& pixels, const PixelBuffer&,
                                                 LadderDeadline until, int threads) {
        return globalJPEGScore(job, flow, candidate, pixels, jpeg, until, threads, decoded);
    };
    // A copy of another type or size is no verdict but a failed validation, which ends the job.
    checks.passesImageQuality = [&referenceRaster](const fs::path& copy, const std::string& type,
                                                   const PixelBuffer&) {
        // The check answers with an optional, and an empty one means the copy passed.
        return !referenceRaster.check(copy, type, false).has_value();
    };
    checks.optimizeJPEG = [&job, &flow](const fs::path& to) {
        return optimizeJPEG(job, flow, job.input(), to);
    };
    checks.moveJPEG = [&flow](const fs::path& from, const fs::path& to) {
        moveJPEG(flow, from, to);
    };
    return checks;
}

}  // namespace veltrin
