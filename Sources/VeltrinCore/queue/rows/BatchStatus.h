#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "VeltrinCore/domain/Job.h"

namespace veltrin {

// The status line above the rows: how far the list is while work is pending, and what it came
// to once everything has settled. Pure; recomputed whenever the list changes.
struct BatchStatus {
    struct Compressing {
        double fraction;
        bool operator==(const Compressing&) const = default;
    };
    struct ReadyToSave {
        bool operator==(const ReadyToSave&) const = default;
    };
    // Every copy to save waits for its original (missing, unreadable or on a share that does
    // not answer): none can be saved now.
    struct Waiting {
        bool operator==(const Waiting&) const = default;
    };
    struct Done {
        bool operator==(const Done&) const = default;
    };
    using Phase = std::variant<Compressing, ReadyToSave, Waiting, Done>;

    std::optional<Phase> phase;
    std::optional<std::string> line;        // shown
    std::optional<std::string> spokenLine;  // read out

    // All absent for an empty list. The time left while compressing is the list's estimate as
    // it runs now (TimeLeft::ofRunningList).
    explicit BatchStatus(const std::vector<Job>& jobs);
    // The same with the time left given, such as the engine's held one; nothing leaves it out.
    BatchStatus(const std::vector<Job>& jobs, std::optional<double> secondsLeft);

    bool operator==(const BatchStatus&) const = default;
};

}  // namespace veltrin
