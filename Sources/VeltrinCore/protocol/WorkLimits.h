#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrin {

// The per-file limits of one worker run.
struct WorkLimits {
    double deadline;            // seconds
    std::uint64_t memoryBytes;  // resident memory of the worker's whole process group
    std::int64_t scratchBytes;  // bytes of the entries directly inside the scratch folder
    std::string timeSentence;   // shown when the deadline passes

    // The largest file any worker process may write (400 MiB).
    static constexpr std::int64_t fileSizeBytes = 419'430'400;

    static const WorkLimits& standard();
    static const WorkLimits& video();
    // The video limits for a video name, the standard ones otherwise (also for no name).
    static const WorkLimits& forSourceName(std::optional<std::string_view> sourceName);

    bool operator==(const WorkLimits&) const = default;
};

}  // namespace veltrin
