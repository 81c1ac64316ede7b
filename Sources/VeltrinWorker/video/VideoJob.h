#pragma once

#include <filesystem>

#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinPlatform/files/SourceFacts.h"

namespace veltrin {

class JobContext;

// The worker's whole flow for one video original: rules, probe, plan, free space, one or two
// encoder passes, mux, verification, publication. Reads the original in place and never
// changes it; the progress file and every intermediate file live in the job's scratch folder,
// which keeps them on a failure for the application to remove. Reads the original whole once
// before it encodes, for the digest its copy's result carries; a copy whose original's content
// changed meanwhile is refused with Refusals::sourceChanged. Throws VeltrinError with the
// sentence that says why the video was left as it is. Runs on the worker's main thread.
WorkerResult video(JobContext& job, const std::filesystem::path& original,
                   const SourceFacts& before);

}  // namespace veltrin
