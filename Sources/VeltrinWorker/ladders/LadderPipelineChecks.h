#pragma once

#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinWorker/image/ImageQuality.h"
#include "VeltrinWorker/ladders/BalancedNextLadder.h"

namespace veltrin {

class JobContext;

// The image pipeline's own checks, as the ladder takes them: the full-frame JPEG measure and
// score against `reference`, the candidate check against the reference's comparison raster, and
// the lossless jpegtran rewrite of the working copy. `job`, `reference` and `referenceRaster`
// must outlive the checks.
LadderChecks pipelineLadderChecks(JobContext& job, const DecodedImage& reference, bool grayscale,
                                  ReferenceRaster& referenceRaster);

}  // namespace veltrin
