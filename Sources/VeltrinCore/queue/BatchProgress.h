#pragma once

#include <vector>

#include "VeltrinCore/domain/Job.h"

namespace veltrin::BatchProgress {

// The done share of the whole list, 0 to 1, each job weighted by its expected seconds;
// finished jobs count fully, so adding files to a finished list makes it drop. 0 for an
// empty list.
double fraction(const std::vector<Job>& jobs);

}  // namespace veltrin::BatchProgress
