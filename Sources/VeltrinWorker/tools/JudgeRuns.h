#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/base/Clock.h"

namespace veltrin {

class JobContext;

// One run of a pinned judge on the two image files `reference` and `candidate`, its report
// written to `report`: as ToolRunner::toolAt runs it with `arguments`, the judge's whole command
// line, which names the two files and may add a thread count (which changes no report). Where
// the job's judge already reported on the same bytes (JudgeMemo), that report is written instead
// and nothing runs. Answers the judge's status, 0 for a remembered report; only the reports of
// runs that ended with 0 are remembered, so a run that failed or was stopped is tried again next
// time.
int runJudge(const JobContext& job, const std::filesystem::path& judge,
             const std::vector<std::string>& arguments, const std::filesystem::path& reference,
             const std::filesystem::path& candidate, const std::filesystem::path& report,
             std::optional<Clock::TimePoint> until = std::nullopt,
             std::optional<std::uint64_t> residentCeiling = std::nullopt);

// What a judge's report on two files depends on: the judge file as it stands (its path, size and
// change time) and the SHA-256 of each image file's bytes; nothing when a file cannot be read.
std::optional<std::string> judgeKey(const std::filesystem::path& judge,
                                    const std::filesystem::path& reference,
                                    const std::filesystem::path& candidate);

}  // namespace veltrin
