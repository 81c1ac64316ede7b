#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinWorker/job/RunState.h"
#include "VeltrinWorker/job/WorkerSettings.h"

namespace veltrin {

// What the steps of a video job that run the encoder and write the copy need of their job:
// where the scratch folder is, the job's shared flags, the log, the job's clock (which must
// outlive the context), and the settings read once from the environment.
struct EncodeContext {
    std::filesystem::path scratch;
    RunState& runState;
    std::ostream& log;  // the worker's standard error, "worker.log"
    const Clock& clock;
    // Lowers the encoder's idle limit (VELTRIN_X264_STALL_SECONDS), never raises it.
    std::optional<double> stallSeconds;
    // VELTRIN_VIDEO_TEST_MUX_FAIL; always nothing in a build not made for tests.
    std::optional<std::string> testMuxFail;

    // The context with the settings the job read from its environment.
    static EncodeContext fromSettings(std::filesystem::path scratch, RunState& runState,
                                      std::ostream& log, const Clock& clock,
                                      const WorkerSettings& settings);
};

}  // namespace veltrin
