#pragma once

#include <string>
#include <vector>

#include "VeltrinCore/domain/JobState.h"

namespace veltrin {

// How many jobs of the list are finished (neither queued nor running).
struct QueueProgress {
    int done = 0;
    int total = 0;

    static QueueProgress of(const std::vector<JobState>& states);

    bool isVisible() const { return done < total; }
    // done ÷ total; 0 for an empty list.
    double fraction() const;
    // Such as "3 of 7".
    std::string label() const;

    bool operator==(const QueueProgress&) const = default;
};

}  // namespace veltrin
