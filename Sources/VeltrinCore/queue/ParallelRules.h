#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/domain/WorkItem.h"

namespace veltrin {

// How many worker runs may go at once and which work must run alone, as read from
// "parallel-rules.json". Without a valid file the application is strictly serial. Pure.
struct ParallelRules {
    static constexpr const char* fileName = "parallel-rules.json";
    // Names a rules file tried only when the application folder ships none.
    static constexpr const char* environmentKey = "VELTRIN_PARALLEL_RULES";
    static constexpr std::uint64_t leastMemoryPerLane = 2'000'000'000;

    std::int64_t schema = 1;
    std::int64_t imageJobsAtOnce = 1;                  // 1 to 4: the most lanes
    std::int64_t exclusivePDFBytes = 0;                // a PDF at least this large runs alone
    std::uint64_t memoryPerLaneBytes = 4'000'000'000;  // at least leastMemoryPerLane

    static ParallelRules make(std::int64_t imageJobsAtOnce, std::int64_t exclusivePDFBytes,
                              std::uint64_t memoryPerLaneBytes);
    // One lane; every PDF counts as large.
    static ParallelRules serial() { return {}; }

    bool isValid() const;
    // The rules a file's bytes hold, or the serial rules for no bytes, bytes that are not a
    // JSON object with the four keys as whole numbers, and rules out of range. Never throws.
    static ParallelRules decode(const std::optional<std::string>& bytes);
    // The four keys in their order.
    std::string encoded() const;

    // min(imageJobsAtOnce, physicalMemory / memoryPerLaneBytes), and at least 1.
    int lanes(std::uint64_t physicalMemory) const;
    // A video, and a PDF whose size is unknown or at least exclusivePDFBytes, runs alone; so
    // does an item whose job is not in the list.
    bool runsAlone(const WorkItem& item, const std::vector<Job>& jobs) const;

    bool operator==(const ParallelRules&) const = default;
};

}  // namespace veltrin
