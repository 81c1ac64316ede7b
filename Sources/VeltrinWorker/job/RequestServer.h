#pragma once

#include <filesystem>
#include <functional>

#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/protocol/WorkerResult.h"

namespace veltrin {

// One job of the worker: from the decoded request to its result; may throw.
using WorkerJob = std::function<WorkerResult(const WorkerRequest&)>;

// Serves one request: limits the size of every file the worker and its tools write, reads and
// checks the request, starts the group watcher when the worker leads its group, runs the job
// once and writes the result atomically. A job that throws becomes a skipped result with the
// error's sentence. Throws only for failures before the job (the request's own checks) and
// for a result that cannot be written; then no result file exists.
void serve(const std::filesystem::path& request, const std::filesystem::path& result,
           const WorkerJob& job);

// Reads at most the largest protocol file from the opened request and decodes it. Throws
// "Invalid request" for a file that is not a regular file or is too large and "Unsupported
// protocol" for another version.
WorkerRequest readRequest(const std::filesystem::path& request);

// Later steps delete everything in the scratch folder but the kept files, so it must be a real
// folder of this user's, private to it, holding nothing but the regular files the application
// puts there ("request.json", and "worker.log" and "progress" when present), and the input must
// lie outside it. Throws "Invalid scratch folder" otherwise.
void checkScratchFolder(const WorkerRequest& request);

}  // namespace veltrin
