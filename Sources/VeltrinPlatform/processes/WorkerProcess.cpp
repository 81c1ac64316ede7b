#include "VeltrinPlatform/processes/WorkerProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/JobCores.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/SystemMeasures.h"

extern char** environ;

namespace veltrin {

namespace {

constexpr auto pollPeriod = std::chrono::milliseconds(20);
constexpr auto samplePeriod = std::chrono::milliseconds(200);
constexpr auto killGrace = std::chrono::milliseconds(500);

enum class StopReason { none, cancelled, memory, scratch, time };

// This process's own environment, which the worker inherits.
std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

}  // namespace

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

void WorkerProcess::prepare(const std::function<void()>& body) {
    std::lock_guard guard(lock_);
    if (cancelled_)
        throw CancellationError();
    body();
}

pid_t WorkerProcess::spawn(const std::filesystem::path& executable,
                           const std::filesystem::path& request,
                           const std::filesystem::path& result, const std::filesystem::path& log,
                           std::optional<int> cores) {
    ChildProcess worker;
    worker.program = executable;
    worker.arguments = {request.string(), result.string()};
    worker.output = log;
    worker.environment = inheritedEnvironment();
    if (cores)
        worker.environment = JobCores::withCores(worker.environment, *cores);

    std::lock_guard guard(lock_);
    if (cancelled_)
        throw CancellationError();
    try {
        pid_ = PosixProcessRunner::start(worker);
    } catch (const ProcessError& error) {
        throw VeltrinError(FailureKind::internal,
                           std::string("Worker launch failed: ") + strerror(error.code()));
    }
    return pid_;
}

int WorkerProcess::run(const std::filesystem::path& executable,
                       const std::filesystem::path& request, const std::filesystem::path& result,
                       const std::filesystem::path& log, const WorkLimits& limits,
                       std::optional<double> timeout, std::optional<int> cores) {
    pid_t group = spawn(executable, request, result, log, cores);
    return supervise(group, request.parent_path(), limits, timeout.value_or(limits.deadline));
}

int WorkerProcess::supervise(pid_t group, const std::filesystem::path& scratch,
                             const WorkLimits& limits, double timeLimit) {
    const auto start = clock_.now();
    const auto deadline = start + Clock::seconds(timeLimit);
    auto nextSample = start;
    bool memoryOver = false;
    bool scratchOver = false;
    StopReason reason = StopReason::none;
    Clock::TimePoint terminatedAt;

    int status = 0;
    bool ended = false;
    bool waitFailed = false;
    auto poll = [&] {
        try {
            auto raw = PosixProcessRunner::ended(group);
            ended = raw.has_value();
            status = raw.value_or(0);
        } catch (const ProcessError&) {
            waitFailed = true;
        }
    };
    poll();
    while (!ended && !waitFailed) {
        bool cancelled = isCancelled();
        auto now = clock_.now();
        if (now >= nextSample) {
            scratchOver = limits.scratchBytes < scratchUse(scratch);
            memoryOver = limits.memoryBytes < groupResidentBytes(group);
            nextSample = now + samplePeriod;
        }
        if (reason == StopReason::none) {
            if (cancelled)
                reason = StopReason::cancelled;
            else if (memoryOver)
                reason = StopReason::memory;
            else if (scratchOver)
                reason = StopReason::scratch;
            else if (clock_.now() > deadline)
                reason = StopReason::time;
            if (reason != StopReason::none) {
                terminatedAt = clock_.now();
                kill(-group, SIGTERM);
            }
        }
        if (reason != StopReason::none && clock_.now() - terminatedAt > killGrace) {
            kill(-group, SIGKILL);
        }
        std::this_thread::sleep_for(pollPeriod);
        poll();
    }

    // No tool the worker started may outlive it.
    kill(-group, SIGKILL);
    bool cancelled = false;
    {
        std::lock_guard guard(lock_);
        pid_ = 0;
        cancelled = cancelled_;
    }
    if (cancelled)
        throw CancellationError();
    switch (reason) {
        case StopReason::memory:
            throw VeltrinError(FailureKind::refusal, Refusals::memoryLimit);
        case StopReason::scratch:
            throw VeltrinError(FailureKind::refusal, Refusals::storageLimit);
        case StopReason::time:
            throw VeltrinError(FailureKind::refusal, Refusals::timeLimitSentence(limits));
        case StopReason::cancelled:
            throw CancellationError();
        case StopReason::none:
            break;
    }
    // Without a status from waitpid the run cannot be called a success.
    if (waitFailed)
        throw VeltrinError(FailureKind::internal, unexpectedStopSentence);
    return status;
}

void WorkerProcess::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    if (pid_ > 0)
        kill(-pid_, SIGTERM);
}

bool WorkerProcess::stopAndWait(std::optional<std::chrono::milliseconds> bound) {
    cancel();
    const auto giveUp = clock_.now() + bound.value_or(std::chrono::milliseconds::zero());
    while (pid_t group = currentGroup()) {
        if (bound && clock_.now() >= giveUp)
            return false;
        kill(-group, SIGKILL);
        std::this_thread::sleep_for(pollPeriod);
    }
    return true;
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
