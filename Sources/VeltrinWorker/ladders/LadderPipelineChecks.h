#pragma once

#include "VeltrinWorker/image/ImageQuality.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"
#include "VeltrinWorker/ladders/BalancedNextLadder.h"

namespace veltrin {

class JobContext;

// The image pipeline's own checks, as the ladder takes them: the full-frame JPEG measure and
// score against the reference pixels read as `jpeg` says, the candidate check against the
// reference's comparison raster, and the lossless jpegtran rewrite of the working copy. `job`
// and `referenceRaster` must outlive the checks.
LadderChecks pipelineLadderChecks(JobContext& job, const JPEGReference& jpeg,
                                  ReferenceRaster& referenceRaster);

}  // namespace veltrin
