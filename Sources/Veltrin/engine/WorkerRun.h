#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/domain/SourceIdentity.h"
#include "VeltrinCore/protocol/WorkLimits.h"
#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinPlatform/processes/WorkerProcess.h"

namespace veltrin {

// One supervised worker run for one work item, and the checks that decide whether its result
// can be trusted. Blocks its thread for the worker's whole life; shares only `process` with
// the main thread, whose cancel() and stopAndWait() may be called at any time. Never touches
// the job list. The original is only read.
struct WorkerRun {
    static constexpr const char* invalidResponse = "Invalid worker response.";
    static constexpr const char* invalidResult = "Invalid compression result.";

    std::filesystem::path source;   // the user's original
    std::filesystem::path scratch;  // "<root>/<UUID>" or "<root>/<UUID>.<alternative>"
    WorkerProcess& process;
    std::optional<ImageFormat> target;
    std::optional<bool> preserveEditingData;
    std::filesystem::path worker;  // the worker program
    WorkLimits limits;
    // The cores the worker may keep busy, its lane's share; nothing leaves it every processor
    // it may run on.
    std::optional<int> cores;

    // A run's answer: the worker's result, the original as found once the run ended (as found
    // before it began, when it is no longer there) and the SHA-256 of the content the result
    // was made from, when known.
    struct Finished {
        WorkerResult result;
        SourceIdentity original;
        std::optional<std::string> digest;
    };

    // Re-checks the original, writes "request.json" into the scratch folder (made with mode
    // 0700), runs the worker and returns its result: as it stands when not ready, and a ready
    // one only when its produced file is a plain "result.*" file in the scratch folder whose
    // size is the one reported, smaller than the original unless a JPEG was asked for.
    // Once the worker has ended, the original must still hold the content the worker read (the
    // result's digest), judged by SourceCheck: one moved away and back or given new permissions
    // meanwhile still does, and is read whole on this thread to tell. A result without a digest
    // (an older worker's) is given one read now, while the original is still the file read
    // before the run. A result with a copy (ready or unchanged) whose original is gone or
    // unreadable by then is taken: the copy waits for the original to come back.
    // Throws VeltrinError with a refusal of the original (Refusals::sourceChanged when it is
    // gone before the run, when its content changed, or when a run without a copy finds it
    // gone), the runner's launch or limit sentence, WorkerProcess::unexpectedStopSentence (exit
    // status not 0, or a result file over 16,383 bytes), invalidResponse or invalidResult;
    // CancellationError when cancelled; a SystemError or DecodingError when a file cannot be
    // read, made or decoded.
    Finished run() const;
};

}  // namespace veltrin
