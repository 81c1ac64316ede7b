#pragma once

#include <filesystem>

#include "VeltrinCore/protocol/WorkerResult.h"

namespace veltrin {

class JobContext;

// The tuning form that encodes the request's JPEG with a given cjpegli at quality 90 without
// chroma subsampling, so a person can compare that encoder with the normal pipeline on the
// same request. Nothing is judged and no publishing rule applies: a copy larger than the
// original is still ready. Copies the input to the working copy itself (failing when one is
// already there), stages its sRGB pixels in "jpegli-source.ppm" (removed once the encoder ran)
// and logs the encoder to "jpegli.log", running it through the job's process runner with the
// worker's own environment and no limit of its own. Throws a VeltrinError with the sentence of the
// step that failed, or the file system's error.
WorkerResult encodeJpegliPrototype(const JobContext& job, const std::filesystem::path& encoder);

}  // namespace veltrin
