/*
 * Gathers what the encoding steps need of a job: the flags, log and clock are held by reference
 * and must outlive the context, while the path and settings are copies.
 */
#include "VeltrinWorker/video/EncodeContext.h"

namespace veltrin {

EncodeContext EncodeContext::fromSettings(std::filesystem::path scratch, RunState& runState,
                                          std::ostream& log, const Clock& clock,
                                          const WorkerSettings& settings) {
    return {.scratch = std::move(scratch),
            .runState = runState,
            .log = log,
            .clock = clock,
            .stallSeconds = settings.x264StallSeconds,
            .testMuxFail = settings.videoTestMuxFail};
}

}  // namespace veltrin
