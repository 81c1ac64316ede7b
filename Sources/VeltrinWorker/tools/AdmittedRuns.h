#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "VeltrinCore/pdf/WeightedGate.h"

namespace veltrin {

// One piece of work, such as a judge run, and the memory in bytes it is expected to hold.
struct AdmittedRun {
    std::int64_t bytes = 0;
    std::function<void()> work;
    // Run with the gate to itself (WeightedGate::enterAlone), its bytes then not counted.
    bool alone = false;
};

// Runs every piece on a thread of its own, each only once `gate` admits its bytes, and returns
// when all have finished. The first exception a piece threw is rethrown then; the others are
// dropped. Pieces must not depend on each other.
void runAdmitted(WeightedGate& gate, std::vector<AdmittedRun> runs);

// What the judge and encoder runs of one job step may hold at once, and a gate of that budget
// with a slot per processor. With the worker's own images this stays under the full-frame
// judge's ceiling for the group (JPEGGlobalQuality::residentCeiling), and so under the group's
// limit, at the largest sizes the worker admits.
inline constexpr std::int64_t judgeRunBudget = 1'300'000'000;
std::unique_ptr<WeightedGate> judgeRunGate();

}  // namespace veltrin
