#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "VeltrinCore/pdf/WeightedGate.h"

namespace veltrin {

// One piece of work, such as a judge run, and the memory in bytes it is expected to hold.
struct AdmittedRun {
    std::int64_t bytes = 0;
    std::function<void()> work;
};

// Runs every piece on a thread of its own, each only once `gate` admits its bytes, and returns
// when all have finished. The first exception a piece threw is rethrown then; the others are
// dropped. Pieces must not depend on each other.
void runAdmitted(WeightedGate& gate, std::vector<AdmittedRun> runs);

}  // namespace veltrin
