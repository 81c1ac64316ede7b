#pragma once

#include <atomic>

#include "VeltrinWorker/tools/JudgeMemo.h"

namespace veltrin {

// What every flow of one job shares. The two flags only ever turn true, from whichever thread
// runs the tool or the search, so concurrent stores cannot conflict; the judges' memo takes its
// own lock. What only the JPEG steps share is their flow's own (JPEGFlowState).
struct RunState {
    // A tool failed while the scratch volume was nearly full.
    std::atomic<bool> diskFilled = false;
    // A search stopped for time.
    std::atomic<bool> searchStopped = false;
    // The judges' reports so far, so that no pair of images is judged twice.
    JudgeMemo judgeReports;
};

}  // namespace veltrin
