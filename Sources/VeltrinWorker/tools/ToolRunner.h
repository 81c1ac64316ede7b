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

// Finds the outside programs the worker runs and runs them through a process runner: in the
// worker's own process group (so the supervisor's memory measure and its stop reach them), with
// an empty environment, standard input from /dev/null and no other descriptor of ours, their
// output in a given file or in "codec.log" in the scratch folder. Keeps no state of its own, so
// runs may go on in several threads at once.
class ToolRunner {
  public:
    // A run's result: the exit status 0...255, or one of these; a child killed by a signal
    // nobody here sent is endedBySignal, never an exit status.
    static constexpr int endedBySignal = -1;
    static constexpr int killedByRunner = -2;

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
    int tool(const std::string& name, const std::vector<std::string>& arguments,
             const std::optional<std::filesystem::path>& stdoutFile = std::nullopt,
             bool appending = false, std::optional<Clock::TimePoint> until = std::nullopt) const;

    // Runs the program at `program`. Without an output file its output and messages share
    // "codec.log" (truncated unless appending); with one, its messages go to /dev/null.
    // A run past `until`, past `processorSeconds` of processor time, or while the worker's group
    // holds `residentCeiling` bytes or more, is killed and answers killedByRunner; the ceiling
    // counts only for a worker that leads its process group. Throws "Could not start <name>." when
    // the program cannot be started and "Codec exited unexpectedly." when waiting for it fails.
    int toolAt(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::optional<std::filesystem::path>& stdoutFile = std::nullopt,
               bool appending = false, std::optional<Clock::TimePoint> until = std::nullopt,
               std::optional<std::uint64_t> residentCeiling = std::nullopt,
               std::optional<double> processorSeconds = std::nullopt) const;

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
