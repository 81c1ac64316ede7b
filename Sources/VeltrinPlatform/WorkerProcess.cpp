/*
 * Runs a worker program in a process group of its own and watches it until it ends, stopping the
 * whole group on a cancel or when it goes over its memory, scratch or time limit. run() launches
 * the worker and then supervises it on the calling thread, while cancel() and stopAndWait() are
 * meant to come from other threads. They meet in two fields under lock_: cancelled_, which nothing
 * here sets back, and pid_, which holds the group's id from launch until the worker has been
 * waited for and is 0 otherwise.
 */
#include "VeltrinPlatform/WorkerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/SystemMeasures.h"

extern char** environ;

namespace veltrin {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto pollPeriod = std::chrono::milliseconds(20);
// Measuring walks the scratch folder and the group's processes, so it is done on about every tenth
// poll only.
constexpr auto samplePeriod = std::chrono::milliseconds(200);
constexpr auto killGrace = std::chrono::milliseconds(500);

enum class StopReason { none, cancelled, memory, scratch, time };

// Owns the spawn attributes and file actions so they are destroyed on every path.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

// Adds up the folder's direct entries without going down into subfolders. A folder that cannot be
// opened yields no entries and so counts as 0.
std::int64_t scratchUse(const std::filesystem::path& folder) {
    std::int64_t sum = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        try {
            sum += fileSize(entry.path());
        } catch (const std::exception&) {
            // An entry that vanished or cannot be read holds nothing we can count.
        }
    }
    return sum;
}

// The body runs with lock_ held, so a cancel from another thread either comes first and prevents
// it or waits until it has finished.
void WorkerProcess::prepare(const std::function<void()>& body) {
    std::lock_guard guard(lock_);
    if (cancelled_)
        throw CancellationError();
    body();
}

pid_t WorkerProcess::spawn(const std::filesystem::path& executable,
                           const std::filesystem::path& request,
                           const std::filesystem::path& result, const std::filesystem::path& log) {
    SpawnSetup setup;
    // Group 0 makes the child the leader of a new group whose id is its own pid. That lets
    // kill(-group) reach the tools it starts without touching our own process group.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so standard output is already the log here
    // and both streams share one file offset.
    posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
    // The worker keeps standard input, output and error, and nothing else of ours.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    std::string program = executable.string();
    std::string requestPath = request.string();
    std::string resultPath = result.string();
    char* arguments[] = {program.data(), requestPath.data(), resultPath.data(), nullptr};

    // The check, the launch and the storing of pid_ happen under one lock. A cancel therefore
    // either stops the launch or finds a pid_ to signal; none can fall in between.
    std::lock_guard guard(lock_);
    if (cancelled_)
        throw CancellationError();
    pid_t child = 0;
    int error =
        posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, arguments, environ);
    // posix_spawn returns its error number instead of setting errno.
    if (error != 0)
        throw VeltrinError(std::string("Worker launch failed: ") + strerror(error));
    pid_ = child;
    return child;
}

// The folder holding the request file is the one measured as scratch. A given timeout replaces the
// deadline in the limits, and the result is the raw wait status, not an exit code.
int WorkerProcess::run(const std::filesystem::path& executable,
                       const std::filesystem::path& request, const std::filesystem::path& result,
                       const std::filesystem::path& log, const WorkLimits& limits,
                       std::optional<double> timeout) {
    pid_t group = spawn(executable, request, result, log);
    return supervise(group, request.parent_path(), limits, timeout.value_or(limits.deadline));
}

int WorkerProcess::supervise(pid_t group, const std::filesystem::path& scratch,
                             const WorkLimits& limits, double timeLimit) {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(timeLimit));
    int status = 0;
    auto nextSample = start;
    bool memoryOver = false;
    bool scratchOver = false;
    StopReason reason = StopReason::none;
    Clock::time_point terminatedAt;

    pid_t waited = waitpid(group, &status, WNOHANG);
    // An interrupted wait is tried again on the next round; any other failure, such as ECHILD,
    // would repeat for ever and so ends the loop.
    bool waitFailed = waited < 0 && errno != EINTR;
    while (waited != group && !waitFailed) {
        bool cancelled = isCancelled();
        auto now = Clock::now();
        if (now >= nextSample) {
            scratchOver = limits.scratchBytes < scratchUse(scratch);
            memoryOver = limits.memoryBytes < groupResidentBytes(group);
            nextSample = now + samplePeriod;
        }
        // The first reason found is kept, so a limit passed while the worker is shutting down does
        // not change the error. When several apply at once, cancelling comes before memory, memory
        // before scratch and scratch before time.
        if (reason == StopReason::none) {
            if (cancelled)
                reason = StopReason::cancelled;
            else if (memoryOver)
                reason = StopReason::memory;
            else if (scratchOver)
                reason = StopReason::scratch;
            else if (Clock::now() > deadline)
                reason = StopReason::time;
            if (reason != StopReason::none) {
                terminatedAt = Clock::now();
                kill(-group, SIGTERM);
            }
        }
        // SIGTERM gives the worker 500 ms to end by itself, about 25 polls of 20 ms. After that
        // SIGKILL is sent again on each poll until the worker has been waited for.
        if (reason != StopReason::none && Clock::now() - terminatedAt > killGrace) {
            kill(-group, SIGKILL);
        }
        std::this_thread::sleep_for(pollPeriod);
        waited = waitpid(group, &status, WNOHANG);
        waitFailed = waited < 0 && errno != EINTR;
    }

    // No tool the worker started may outlive it.
    kill(-group, SIGKILL);
    bool cancelled = false;
    {
        std::lock_guard guard(lock_);
        // Clearing pid_ lets stopAndWait() return and keeps a later cancel() from signalling an id
        // the system may have given to others. A cancel that came before this point wins even over
        // a worker that finished normally.
        pid_ = 0;
        cancelled = cancelled_;
    }
    if (cancelled)
        throw CancellationError();
    switch (reason) {
        case StopReason::memory:
            throw VeltrinError(Refusals::memoryLimit);
        case StopReason::scratch:
            throw VeltrinError(Refusals::storageLimit);
        case StopReason::time:
            throw VeltrinError(limits.timeSentence);
        case StopReason::cancelled:
            throw CancellationError();
        case StopReason::none:
            break;
    }
    // Without a status from waitpid the run cannot be called a success.
    if (waitFailed)
        throw VeltrinError(unexpectedStopSentence);
    return status;
}

void WorkerProcess::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    // The test matters because kill with 0 would signal our own process group.
    if (pid_ > 0)
        kill(-pid_, SIGTERM);
}

// Returns only once supervise() has waited for the worker and cleared pid_, so it must not be
// called on the supervising thread. With no worker running it returns at once, leaving the object
// cancelled.
void WorkerProcess::stopAndWait() {
    cancel();
    while (pid_t group = currentGroup()) {
        kill(-group, SIGKILL);
        std::this_thread::sleep_for(pollPeriod);
    }
}

bool WorkerProcess::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

pid_t WorkerProcess::currentGroup() const {
    std::lock_guard guard(lock_);
    return pid_;
}

}  // namespace veltrin
