/*
 * Spares a judge a second run on inputs it has already reported on. runJudge asks the memo under
 * the key from judgeKey, and on a miss runs the tool and stores the report it wrote. Without a key
 * the judge still runs, but the memo is neither asked nor filled.
 */
#include "VeltrinWorker/tools/JudgeRuns.h"

#include <sys/stat.h>

#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/FileDigest.h"
#include "VeltrinWorker/job/JobContext.h"

namespace veltrin {

std::optional<std::string> judgeKey(const std::filesystem::path& judge,
                                    const std::filesystem::path& reference,
                                    const std::filesystem::path& candidate) {
    struct stat status {};
    if (::stat(judge.c_str(), &status) != 0)
        return std::nullopt;
    try {
        // The images enter by content, so a candidate rewritten under the same name gets a new
        // key, while equal bytes under other names share one.
        return judge.string() + "\n" + std::to_string(status.st_size) + " " +
               std::to_string(status.st_ctim.tv_sec) + "." +
               std::to_string(status.st_ctim.tv_nsec) + "\n" + fileSHA256Hex(reference) + "\n" +
               fileSHA256Hex(candidate);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ProcessEnding runJudge(const JobContext& job, const std::filesystem::path& judge,
                       const std::vector<std::string>& arguments,
                       const std::filesystem::path& reference,
                       const std::filesystem::path& candidate, const std::filesystem::path& report,
                       ToolRunOptions bounds) {
    const auto key = judgeKey(judge, reference, candidate);
    auto& memo = job.runState().judgeReports;
    if (key) {
        if (auto known = memo.recall(*key)) {
            writeContents(report, *known);
            return {ProcessEnding::Kind::exited, 0};
        }
    }
    // This changes only runJudge's own copy of the bounds. Appending must be off because the whole
    // file is remembered below as this run's report.
    bounds.output = report;
    bounds.appending = false;
    const auto ending = job.tools().toolAt(judge, arguments, bounds);
    if (ending.succeeded() && key) {
        if (auto written = contentsOf(report))
            memo.remember(*key, std::move(*written));
    }
    return ending;
}

}  // namespace veltrin
