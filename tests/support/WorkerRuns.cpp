/*
 * Gives tests a single run of the worker program: the request goes into a scratch folder, a
 * launcher script starts the worker under supervision, and the result file it leaves is decoded.
 */
#include "WorkerRuns.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinCore/protocol/WorkLimits.h"
#include "VeltrinPlatform/processes/WorkerProcess.h"

namespace veltrin::testing {

WorkerResult runWorkerOnce(const std::filesystem::path& worker, const WorkerRequest& request,
                           const std::filesystem::path& scratch,
                           const std::filesystem::path& outside, const std::string& preamble) {
    std::filesystem::create_directory(scratch);
    std::filesystem::permissions(scratch, std::filesystem::perms::owner_all);
    writeFile(scratch / "request.json", request.encoded());
    const auto launcher = outside / "launch.sh";
    // exec puts the worker in the shell's own process, so the supervisor watches the worker itself
    // and its exit status is the one reported.
    writeScript(launcher, preamble + "\nexec '" + worker.string() + "' \"$1\" \"$2\"");
    WorkerProcess supervisor;
    const auto ending = supervisor.run(
        launcher, scratch / "request.json", outside / "result.json", outside / "worker.log",
        WorkLimits::forSourceName(std::filesystem::path(request.input).filename().string()));
    EXPECT_EQ(ending.kind, ProcessEnding::Kind::exited) << readFile(outside / "worker.log");
    return WorkerResult::decoded(readFile(outside / "result.json"));
}

}  // namespace veltrin::testing
