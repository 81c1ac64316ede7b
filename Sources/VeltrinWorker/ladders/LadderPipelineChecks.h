#pragma once

#include "VeltrinWorker/image/ImageQuality.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"
#include "VeltrinWorker/ladders/BalancedNextLadder.h"

namespace veltrin {

class JobContext;

// The image pipeline's own checks, as the ladder takes them: the full-frame JPEG measure and
// score against the reference pixels read as `jpeg` says, the candidate check against the
// reference's comparison raster, the lossless jpegtran rewrite of the working copy, and the move
// of a JPEG copy with its lossless mark, in the JPEG steps' shared `flow`. `job`, `flow` and
// `referenceRaster` must outlive the checks.
LadderChecks pipelineLadderChecks(JobContext& job, JPEGFlowState& flow, const JPEGReference& jpeg,
                                  ReferenceRaster& referenceRaster);

}  // namespace veltrin
