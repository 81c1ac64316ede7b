#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/domain/Job.h"

namespace veltrin {

// What the launcher icon shows for the list (the name keeps the other platform's dock; here it
// is the desktop's launcher entry): a badge with the number of files still waiting or
// compressing, and one informational attention request when the last of them finishes while
// the user is in another application. Pure: the application keeps `wasWorking` between calls
// (false at start, so the first call never asks for attention).
struct DockProgress {
    std::int64_t pending = 0;  // queued or running jobs; alternatives do not count
    bool requestsAttention = false;
    bool wasWorking = false;  // to pass to the next call

    static DockProgress update(const std::vector<Job>& jobs, bool wasWorking,
                               bool applicationIsActive);

    // The pending count in decimal, or nothing, which removes the badge.
    std::optional<std::string> badgeLabel() const;

    bool operator==(const DockProgress&) const = default;
};

}  // namespace veltrin
