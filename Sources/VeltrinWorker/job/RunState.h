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
    // The job's own time budget stopped one of its steps: a search, a decode, a tool or a step
    // not started for want of time. Every step that words a time sentence sets it, so a kept
    // original's result says its time ran out by this flag, never by its words.
    std::atomic<bool> searchStopped = false;
    // The judges' reports so far, so that no pair of images is judged twice.
    JudgeMemo judgeReports;
};

}  // namespace veltrin
