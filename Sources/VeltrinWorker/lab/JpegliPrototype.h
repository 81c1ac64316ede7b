#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "VeltrinCore/protocol/WorkerResult.h"

namespace veltrin {

class Compressor;

// The tuning form that encodes the request's JPEG with a given cjpegli at quality 90 without
// chroma subsampling, so a person can compare that encoder with the normal pipeline on the
// same request. Nothing is judged and no publishing rule applies: a copy larger than the
// original is still ready. Copies the input to the working copy itself (failing when one is
// already there), stages its sRGB pixels in "jpegli-source.ppm" (removed once the encoder ran)
// and logs the encoder to "jpegli.log". Throws a VeltrinError with the sentence of the step
// that failed, or the file system's error.
WorkerResult encodeJpegliPrototype(const Compressor& job, const std::filesystem::path& encoder);

// Runs `program` with `arguments` in the worker's process group and environment, both its
// output streams in `logs` (created empty), and waits for it without limit. Answers its exit
// status, or the number of the signal that ended it. Throws "Could not start cjpegli." when it
// cannot be started, and the file system's error when the log cannot be created.
int spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const std::filesystem::path& logs);

}  // namespace veltrin
