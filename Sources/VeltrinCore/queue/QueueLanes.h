#pragma once

#include <cstdint>
#include <vector>

#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/domain/WorkItem.h"
#include "VeltrinCore/protocol/ScratchBudget.h"
#include "VeltrinCore/queue/ParallelRules.h"

// What the queue engine may start now, under the lane count, the work that runs alone and the
// scratch budget, and how many cores each worker it starts may keep busy. Pure and stateless:
// the engine asks again each time a lane ends, work arrives or an added file is measured.
namespace veltrin::QueueLanes {

// The processors the application may run on and the engine's lane count, which share them.
struct Cores {
    int processors = 1;
    int lanes = 1;
    // Each lane's even share: processors / lanes, at least 1.
    int perLane() const;
};

// A photo of this many pixels or more keeps this many cores busy through the worker's whole time
// budget (a 12-megapixel JPEG takes about 80 processor-seconds). Given one core beside another
// such photo, both searches stop for time before they can check a smaller copy, where one after
// the other on both cores each finishes.
inline constexpr std::int64_t heavyImagePixels = 4'000'000;
inline constexpr int heavyImageCores = 2;

// Whether `job` is an image of heavyImagePixels or more by its measured estimate, or an image
// not measured yet.
bool isHeavyImage(const Job& job);

// Whether `item` may only run while nothing else runs: by `rules` (a video, a large PDF, an
// item whose job is not in `jobs`), or as a heavy image where a lane's share of `cores` is
// fewer than heavyImageCores, so that it gets every processor instead.
bool runsAlone(const WorkItem& item, const std::vector<Job>& jobs, const ParallelRules& rules,
               const Cores& cores);

// The cores a worker started now for `item` may keep busy: every processor for work that runs
// alone, its lane's share otherwise.
int coresFor(const WorkItem& item, const std::vector<Job>& jobs, const ParallelRules& rules,
             const Cores& cores);

// `running`: the items holding a lane; `held`: bytes finished copies hold in the scratch root
// (a negative value counts as 0); `budget`: the scratch limit; `cores`: the lane count and the
// processors the lanes share. With nothing running this is the single-lane rule of
// ScratchBudget, which alone may answer WaitForSpace or NotMade; with lanes running the answer is
// Start or Idle, nothing joins work that runs alone (runsAlone) and nothing overtakes the item
// next in line.
ScratchBudget::Step next(const std::vector<Job>& jobs, const std::vector<WorkItem>& running,
                         std::int64_t held, std::int64_t budget, const ParallelRules& rules,
                         const Cores& cores);

}  // namespace veltrin::QueueLanes
