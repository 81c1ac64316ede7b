#pragma once

#include <filesystem>
#include <string>

#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/protocol/WorkerResult.h"

namespace veltrin::testing {

// Runs the worker program at `worker` once, the way the application does: the request is
// written into `scratch` (made private first) and the worker is supervised in a new process
// group, under the limits the application gives the source's kind (a video's are the
// longer ones). A launcher in `outside` runs the shell lines `preamble` first (to set environment
// variables); the result and the log land in `outside`, so only the worker's own files are found
// in the scratch folder. Returns the decoded result.
WorkerResult runWorkerOnce(const std::filesystem::path& worker, const WorkerRequest& request,
                           const std::filesystem::path& scratch,
                           const std::filesystem::path& outside, const std::string& preamble);

}  // namespace veltrin::testing
