/*
 * Runs a worker program as a child and holds it to limits on time, memory and scratch space,
 * turning a forced stop into an exception. The thread that calls run() starts the worker and polls
 * it until it ends, while other threads may call cancel() or stopAndWait(). They meet in worker_
 * and cancelled_, both guarded by lock_: worker_ is set from the start until supervision ends, and
 * cancelled_ is not cleared here once set, so a later prepare() or run() throws CancellationError.
 */
#include "VeltrinPlatform/processes/WorkerProcess.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/JobCores.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/ScratchFolders.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/processes/ProcessEnvironment.h"
#include "VeltrinPlatform/system/SystemMeasures.h"

namespace veltrin {

namespace {

constexpr auto pollPeriod = std::chrono::milliseconds(20);
constexpr auto samplePeriod = std::chrono::milliseconds(200);
constexpr auto killGrace = std::chrono::milliseconds(500);

enum class StopReason { none, cancelled, memory, scratch, time };

}  // namespace

void WorkerProcess::prepare(const std::function<void()>& body) {
    // The lock is held while body runs, so a cancel() from another thread waits for it to finish;
    // once cancelled, body is not run.
    std::lock_guard guard(lock_);
    if (cancelled_)
        throw CancellationError();
    body();
}

RunningChild& WorkerProcess::spawn(const std::filesystem::path& executable,
                                   const std::filesystem::path& request,
                                   const std::filesystem::path& result,
                                   const std::filesystem::path& log, std::optional<int> cores) {
    ChildProcess worker;
    worker.program = executable;
    worker.arguments = {request.string(), result.string()};
    worker.output = log;
    worker.environment = processEnvironmentEntries();
    if (cores)
        worker.environment = JobCores::withCores(worker.environment, *cores);

    // Held from the check until worker_ is stored, so a cancel() either comes first and nothing is
    // started, or comes after and finds a worker to signal.
    std::lock_guard guard(lock_);
    if (cancelled_)
        throw CancellationError();
    try {
        worker_ = runner_.start(worker);
    } catch (const ProcessError& error) {
        throw VeltrinError(FailureKind::internal,
                           std::string("Worker launch failed: ") + strerror(error.code()));
    }
    return *worker_;
}

ProcessEnding WorkerProcess::run(const std::filesystem::path& executable,
                                 const std::filesystem::path& request,
                                 const std::filesystem::path& result,
                                 const std::filesystem::path& log, const WorkLimits& limits,
                                 std::optional<double> timeout, std::optional<int> cores) {
    auto& worker = spawn(executable, request, result, log, cores);
    // The scratch space measured is the request's own folder: for /tmp/job/request it is /tmp/job.
    return supervise(worker, request.parent_path(), limits, timeout.value_or(limits.deadline));
}

ProcessEnding WorkerProcess::supervise(RunningChild& worker, const std::filesystem::path& scratch,
                                       const WorkLimits& limits, double timeLimit) {
    const auto start = clock_.now();
    const auto deadline = start + Clock::seconds(timeLimit);
    auto nextSample = start;
    bool memoryOver = false;
    bool scratchOver = false;
    StopReason reason = StopReason::none;
    Clock::TimePoint terminatedAt;

    std::optional<ProcessEnding> ending;
    bool waitFailed = false;
    auto poll = [&] {
        // A worker that can no longer be waited for must end the loop too, or it would be polled
        // for ever.
        try {
            ending = worker.ended();
        } catch (const ProcessError&) {
            waitFailed = true;
        }
    };
    poll();
    while (!ending && !waitFailed) {
        bool cancelled = isCancelled();
        auto now = clock_.now();
        // Measures are taken at most every 200 ms, about every tenth poll; both flags keep their
        // last result in between.
        if (now >= nextSample) {
            scratchOver = limits.scratchBytes < ScratchFolders::directBytes(scratch);
            memoryOver = limits.memoryBytes < groupResidentBytes(worker.id());
            nextSample = now + samplePeriod;
        }
        // The first cause found is kept, and terminate is sent once for it; when several hold in
        // one pass, cancellation comes before memory, memory before scratch and scratch before
        // time.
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
                worker.signal(RunningChild::Signal::terminate);
            }
        }
        // A worker still running more than 500 ms after terminate is killed, again on each poll
        // until it ends.
        if (reason != StopReason::none && clock_.now() - terminatedAt > killGrace) {
            worker.signal(RunningChild::Signal::kill);
        }
        std::this_thread::sleep_for(pollPeriod);
        poll();
    }

    // No tool the worker started may outlive it.
    worker.signal(RunningChild::Signal::kill);
    std::unique_ptr<RunningChild> ended;
    bool cancelled = false;
    {
        std::lock_guard guard(lock_);
        // Emptying worker_ is what stopAndWait() waits for; the object lives on in ended until
        // return, so the worker reference stays valid.
        ended = std::move(worker_);
        cancelled = cancelled_;
    }
    // A cancellation wins even over a limit passed earlier or a worker that had already ended
    // well.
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
    return *ending;
}

void WorkerProcess::signalWorker(RunningChild::Signal signal) {
    std::lock_guard guard(lock_);
    if (worker_)
        worker_->signal(signal);
}

void WorkerProcess::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    if (worker_)
        worker_->signal(RunningChild::Signal::terminate);
}

// Without a bound this waits as long as it takes, relying on supervise() in another thread to
// empty worker_. A bound of zero sends terminate and returns at once, true only when no worker is
// held.
bool WorkerProcess::stopAndWait(std::optional<std::chrono::milliseconds> bound) {
    cancel();
    const auto giveUp = clock_.now() + bound.value_or(std::chrono::milliseconds::zero());
    while (currentGroup() != 0) {
        if (bound && clock_.now() >= giveUp)
            return false;
        signalWorker(RunningChild::Signal::kill);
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
    return worker_ ? worker_->id() : 0;
}

}  // namespace veltrin
