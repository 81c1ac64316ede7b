#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "VeltrinWorker/tools/WeightedGate.h"

namespace veltrin {

class JobContext;

// One piece of work, such as a judge run, the memory in bytes it is expected to hold, and the
// threads it asks for; the work is handed the threads the gate granted.
struct AdmittedRun {
    std::int64_t bytes = 0;
    std::function<void(int threads)> work;
    // Run with the gate to itself (WeightedGate::enterAlone), its bytes then not counted, with
    // every core of the gate.
    bool alone = false;
    // The threads it asks for; 0 asks for its fair share of the gate's cores among the runs
    // handed over together.
    int threads = 0;
};

// Runs every piece on a thread of its own, each only once `gate` admits its bytes, and returns
// when all have finished. The first exception a piece threw is rethrown then; the others are
// dropped. Pieces must not depend on each other.
void runAdmitted(WeightedGate& gate, std::vector<AdmittedRun> runs);

// What the judge and encoder runs of one job step may hold at once, and a gate of that budget
// and of the job's cores. With the worker's own images this stays under the full-frame judge's
// ceiling for the group (JPEGGlobalQuality::residentCeiling), and so under the group's limit, at
// the largest sizes the worker admits.
inline constexpr std::int64_t judgeRunBudget = 1'300'000'000;
std::unique_ptr<WeightedGate> judgeRunGate(const JobContext& job);

}  // namespace veltrin
