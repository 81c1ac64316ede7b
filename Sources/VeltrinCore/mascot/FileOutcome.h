#pragma once

#include <unordered_map>
#include <vector>

#include "VeltrinCore/base/UUID.h"

namespace veltrin {

struct Job;

// What one job means to the mascot: still being worked on, a lighter copy exists (to save, or
// saved), finished without one (already small, or holding only a copy in another format that
// weighs more than its original), skipped or failed, or cancelled.
enum class FileOutcome { pending, lighter, alreadySmall, problem, canceled };

// Every job's outcome (`Job::outcome`) by identifier, as the mascot's tracker takes it. When
// an identifier occurs twice the later job wins.
std::unordered_map<UUID, FileOutcome> outcomes(const std::vector<Job>& jobs);

}  // namespace veltrin
