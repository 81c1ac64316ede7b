#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/base/ProcessRunner.h"
#include "VeltrinCore/protocol/WorkLimits.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {

// Starts one worker run in a new process group through `runner` and stops the whole group at
// the first breach of its limits: memory, scratch space, time, or a cancellation. Meant for one
// run; `cancel`, `stopAndWait` and `prepare` may be called from any thread while `run` blocks
// another. The deadline and the grace before a kill are read from `clock`; both must outlive
// the process.
class WorkerProcess {
  public:
    explicit WorkerProcess(const Clock& clock = systemClock(),
                           ProcessRunner& runner = PosixProcessRunner::shared())
        : clock_(clock), runner_(runner) {}

    static constexpr const char* unexpectedStopSentence =
        "The compression worker stopped unexpectedly. Your original is safe.";

    // Runs `body` under the lock unless already cancelled (then throws CancellationError), so
    // a cancellation lands either before the request exists or after it is complete.
    void prepare(const std::function<void()>& body);

    // Starts [executable, request, result] through the process runner with this process's
    // environment, standard input from /dev/null, output and errors to `log` (created or
    // truncated, mode 0600), and blocks until the worker has ended.
    // Returns how it ended on its own (exited or signalled). Throws CancellationError when
    // cancelled at any time before the end, and VeltrinError with the launch, memory, scratch
    // or time sentence otherwise. `timeout` replaces `limits.deadline` when given. With
    // `cores`, the worker is told to keep at most that many cores busy (JobCores::withCores).
    ProcessEnding run(const std::filesystem::path& executable, const std::filesystem::path& request,
                      const std::filesystem::path& result, const std::filesystem::path& log,
                      const WorkLimits& limits, std::optional<double> timeout = std::nullopt,
                      std::optional<int> cores = std::nullopt);

    // Marks the supervisor cancelled and sends SIGTERM to a running worker's group. Returns at
    // once.
    void cancel();
    // As cancel(), then SIGKILL to the group every 0.02 s until `run` has reaped the worker, or
    // until `bound` has passed when one is given (a worker stuck in the kernel cannot hold up
    // its caller for ever). True when no worker of this run is left to reap.
    bool stopAndWait(std::optional<std::chrono::milliseconds> bound = std::nullopt);

    bool isCancelled() const;
    // The running worker's process group, 0 when none runs.
    pid_t currentGroup() const;

  private:
    RunningChild& spawn(const std::filesystem::path& executable,
                        const std::filesystem::path& request, const std::filesystem::path& result,
                        const std::filesystem::path& log, std::optional<int> cores);
    ProcessEnding supervise(RunningChild& worker, const std::filesystem::path& scratch,
                            const WorkLimits& limits, double timeLimit);
    // Signals the running worker's group, if one runs.
    void signalWorker(RunningChild::Signal signal);

    const Clock& clock_;
    ProcessRunner& runner_;
    mutable std::mutex lock_;
    std::unique_ptr<RunningChild> worker_;  // set and reset by `run`, under the lock
    bool cancelled_ = false;
};

}  // namespace veltrin
