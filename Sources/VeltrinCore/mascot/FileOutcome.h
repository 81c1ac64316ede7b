#pragma once

#include <unordered_map>
#include <vector>

#include "VeltrinCore/base/UUID.h"

namespace veltrin {

struct Job;

// What one job means to the mascot.
enum class FileOutcome {
    pending,       // queued or running
    lighter,       // a lighter copy exists, or was saved
    alreadySmall,  // finished without a copy to offer
    problem,       // skipped or failed
    canceled,
};

// The job's outcome from its state; ready and unchanged jobs count as lighter only when they
// have a copy to offer.
FileOutcome outcome(const Job& job);

// Every job's outcome by identifier, as the mascot's tracker takes it. When an identifier
// occurs twice the later job wins.
std::unordered_map<UUID, FileOutcome> outcomes(const std::vector<Job>& jobs);

}  // namespace veltrin
