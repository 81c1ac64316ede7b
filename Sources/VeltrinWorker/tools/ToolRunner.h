#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/base/ProcessRunner.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinWorker/job/RunState.h"

namespace veltrin {

// How one tool run goes beyond its program and arguments. Past any of its bounds the run is
// killed: `until` and `processorSeconds` end it timedOut, `residentCeiling` stopped.
struct ToolRunOptions {
    // Standard output goes here and its messages to /dev/null; none: both go to "codec.log" in
    // the scratch folder.
    std::optional<std::filesystem::path> output = std::nullopt;
    bool appending = false;  // adds to the output instead of replacing it
    std::optional<Clock::TimePoint> until = std::nullopt;   // still running then
    std::optional<double> processorSeconds = std::nullopt;  // its own, user plus system
    // The worker's whole group holds this many resident bytes or more; counts only for a worker
    // that leads its process group.
    std::optional<std::uint64_t> residentCeiling = std::nullopt;
};

// Finds the outside programs the worker runs and runs them through a process runner: in the
// worker's own process group (so the supervisor's memory measure and its stop reach them), with
// an empty environment, standard input from /dev/null and no other descriptor of ours, their
// output in a given file or in "codec.log" in the scratch folder. Keeps no state of its own, so
// runs may go on in several threads at once.
class ToolRunner {
  public:
    // `helpersFolder` is the worker's own folder, searched first; `fallbackFolder` second.
    // `scratchNearlyFull` is asked after a failed run whether the scratch volume is nearly
    // full; then `runState.diskFilled` is set.
    ToolRunner(std::filesystem::path scratch, std::filesystem::path helpersFolder,
               RunState& runState,
               std::function<bool(const std::filesystem::path&)> scratchNearlyFull,
               std::filesystem::path fallbackFolder = "/usr/bin",
               ProcessRunner& processRunner = PosixProcessRunner::shared());

    // The program `name` beside the worker, else in the fallback folder, executable by us;
    // cjpeg, djpeg, jpegtran and avifenc only beside the worker. Throws "Required codec <name>
    // is unavailable." otherwise.
    std::filesystem::path helper(const std::string& name) const;

    // heif-dec beside the worker, else the executable that `environmentPath` names; nothing
    // when neither is executable. The environment is a fallback, never an override.
    std::optional<std::filesystem::path> referenceHEIFDecoder(
        const std::optional<std::string>& environmentPath) const;

    // Runs the program `name` found by helper(); qpdf gets "--warning-exit-0" first so its
    // warnings end with status 0.
    ProcessEnding tool(const std::string& name, const std::vector<std::string>& arguments,
                       const ToolRunOptions& options = {}) const;

    // Runs the program at `program` and tells how it ended, as the process runner saw it.
    // Throws "Could not start <name>." when the program cannot be started and "Codec exited
    // unexpectedly." when waiting for it fails.
    ProcessEnding toolAt(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const ToolRunOptions& options = {}) const;

    const std::filesystem::path& scratch() const { return scratch_; }
    // The runner every child process of the job goes through.
    ProcessRunner& processRunner() const { return processRunner_; }
    // The worker's own folder, where the programs it ships with lie.
    const std::filesystem::path& helpersFolder() const { return helpersFolder_; }

  private:
    std::filesystem::path scratch_;
    std::filesystem::path helpersFolder_;
    RunState& runState_;
    std::function<bool(const std::filesystem::path&)> scratchNearlyFull_;
    std::filesystem::path fallbackFolder_;
    ProcessRunner& processRunner_;
};

}  // namespace veltrin
