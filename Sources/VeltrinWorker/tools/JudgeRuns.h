#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/base/ProcessRunner.h"
#include "VeltrinWorker/tools/ToolRunner.h"

namespace veltrin {

class JobContext;

// One run of a pinned judge on the two image files `reference` and `candidate`, its report
// written to `report`: as ToolRunner::toolAt runs it with `arguments`, the judge's whole command
// line, which names the two files and may add a thread count (which changes no report), within
// the bounds of `bounds` (its output and appending are not used). Where the job's judge already
// reported on the same bytes (JudgeMemo), that report is written instead and nothing runs.
// Answers how the judge ended, a success for a remembered report; only the reports of runs that
// succeeded are remembered, so a run that failed or was stopped is tried again next time.
ProcessEnding runJudge(const JobContext& job, const std::filesystem::path& judge,
                       const std::vector<std::string>& arguments,
                       const std::filesystem::path& reference,
                       const std::filesystem::path& candidate, const std::filesystem::path& report,
                       ToolRunOptions bounds = {});

// What a judge's report on two files depends on: the judge file as it stands (its path, size and
// change time) and the SHA-256 of each image file's bytes; nothing when a file cannot be read.
std::optional<std::string> judgeKey(const std::filesystem::path& judge,
                                    const std::filesystem::path& reference,
                                    const std::filesystem::path& candidate);

}  // namespace veltrin
