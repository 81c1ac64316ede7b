#include "VeltrinPlatform/processes/PosixProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>

#include "VeltrinPlatform/processes/ArgumentVector.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {

namespace {

constexpr auto pollPeriod = std::chrono::milliseconds(20);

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

// A child's standard output read through a pipe while the child runs (a helper under a limit
// of no file writes may still write to a pipe), kept in memory.
class CapturedOutput {
  public:
    explicit CapturedOutput(bool wanted) {
        if (!wanted)
            return;
        if (pipe2(ends_, O_CLOEXEC) != 0)
            throw ProcessError(ProcessError::Kind::cannotStart, errno);
        fcntl(ends_[0], F_SETFL, O_NONBLOCK);
    }
    ~CapturedOutput() {
        for (int end : ends_)
            if (end >= 0)
                close(end);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    bool wanted() const { return ends_[0] >= 0; }
    // The end the child writes to; −1 when nothing is captured.
    int writeEnd() const { return ends_[1]; }
    // Once the child has it: only the child holds the write end, so its end is the pipe's.
    void started() {
        if (ends_[1] >= 0)
            close(std::exchange(ends_[1], -1));
    }
    // Waits up to `period` for output and takes what has come.
    void readFor(std::chrono::milliseconds period) {
        pollfd waiting{ends_[0], POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(period.count())) > 0)
            drain();
    }
    // Takes everything the pipe holds now; stops at its end, or when whoever else still holds
    // its write end (a grandchild) has written nothing more.
    void drain() {
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(ends_[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            text_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    std::string take() { return std::move(text_); }

  private:
    int ends_[2] = {-1, -1};
    std::string text_;
};

// Standard output goes to `capturedOutput` when it is a descriptor, else to the child's file.
void routeStreams(posix_spawn_file_actions_t* actions, const ChildProcess& child,
                  int capturedOutput) {
    posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capturedOutput >= 0) {
        posix_spawn_file_actions_adddup2(actions, capturedOutput, STDOUT_FILENO);
    } else {
        // Output files are ours: a link put in their place must not redirect them.
        posix_spawn_file_actions_addopen(
            actions, STDOUT_FILENO, child.output.c_str(),
            O_WRONLY | O_CREAT | O_NOFOLLOW | (child.appendOutput ? O_APPEND : O_TRUNC), 0600);
    }
    if (child.errors) {
        posix_spawn_file_actions_addopen(actions, STDERR_FILENO, child.errors->c_str(),
                                         O_WRONLY | O_CREAT | O_NOFOLLOW | O_APPEND, 0600);
    } else {
        posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, STDERR_FILENO);
    }
    posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
}

// Standard input and error from the two pipes; every other descriptor, the pipes' own ends
// included, closed in the child.
void routePipes(posix_spawn_file_actions_t* actions, const ChildProcess& child, int input,
                int errors) {
    posix_spawn_file_actions_adddup2(actions, input, STDIN_FILENO);
    posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, child.output.c_str(),
                                     O_WRONLY | O_CREAT | O_NOFOLLOW | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(actions, errors, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
}

// Both ends of a close-on-exec pipe, closed on every way out unless released.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() {
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw ProcessError(ProcessError::Kind::cannotStart, errno);
    }
    ~Pipe() {
        for (int end : ends)
            if (end >= 0)
                close(end);
    }
    int release(int which) { return std::exchange(ends[which], -1); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

pid_t spawn(const ChildProcess& child, SpawnSetup& setup) {
    if (child.ownGroup) {
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    const ArgumentVector argv(child.program, child.arguments);
    const ArgumentVector environment(child.environment);
    pid_t pid = 0;
    int error = posix_spawn(&pid, child.program.c_str(), &setup.actions, &setup.attributes,
                            argv.get(), environment.get());
    if (error != 0)
        throw ProcessError(ProcessError::Kind::cannotStart, error);
    return pid;
}

pid_t startChild(const ChildProcess& child, int capturedOutput = -1) {
    SpawnSetup setup;
    routeStreams(&setup.actions, child, capturedOutput);
    return spawn(child, setup);
}

// Blocking wait that survives interruptions.
int reap(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw ProcessError(ProcessError::Kind::lostTrack, errno);
    }
    return status;
}

// The processor time a running child has used so far, user and system, all its threads; 0 when
// it cannot be read.
double processorSecondsOf(pid_t child) {
    clockid_t clock = 0;
    timespec used{};
    if (clock_getcpuclockid(child, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// The raw wait status once the child has ended and was reaped; nothing while it runs. Never
// blocks. Throws ProcessError(lostTrack) when the child cannot be waited for.
std::optional<int> statusIfEnded(pid_t child) {
    int status = 0;
    pid_t waited = waitpid(child, &status, WNOHANG);
    if (waited == child)
        return status;
    if (waited < 0 && errno != EINTR)
        throw ProcessError(ProcessError::Kind::lostTrack, errno);
    return std::nullopt;
}

ProcessEnding killed(pid_t child, bool ownGroup, ProcessEnding::Kind kind) {
    kill(ownGroup ? -child : child, SIGKILL);
    reap(child);
    return {kind, 0};
}

// Polls the started child until it ends, killing it at its deadline, past its processor time or
// when `stopWhen` asks.
ProcessEnding watched(pid_t pid, const ChildProcess& child, const ProcessRunner::StopWhen& stopWhen,
                      const Clock& clock, CapturedOutput& captured) {
    if (!child.deadline && !child.processorSeconds && !stopWhen && !captured.wanted())
        return PosixProcessRunner::endingOf(reap(pid));
    for (;;) {
        if (auto status = statusIfEnded(pid))
            return PosixProcessRunner::endingOf(*status);
        if ((child.deadline && clock.now() >= *child.deadline) ||
            (child.processorSeconds && processorSecondsOf(pid) >= *child.processorSeconds))
            return killed(pid, child.ownGroup, ProcessEnding::Kind::timedOut);
        if (stopWhen && stopWhen())
            return killed(pid, child.ownGroup, ProcessEnding::Kind::stopped);
        if (captured.wanted())
            captured.readFor(pollPeriod);
        else
            std::this_thread::sleep_for(pollPeriod);
    }
}

class PosixRunningChild final : public RunningChild {
  public:
    PosixRunningChild(pid_t pid, bool ownGroup) : pid_(pid), ownGroup_(ownGroup) {}
    ~PosixRunningChild() override {
        if (reaped_)
            return;
        kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
        try {
            reap(pid_);
        } catch (const ProcessError&) {
            // Lost already: nothing is left for us to reap.
        }
    }
    PosixRunningChild(const PosixRunningChild&) = delete;
    PosixRunningChild& operator=(const PosixRunningChild&) = delete;

    int id() const override { return pid_; }

    std::optional<ProcessEnding> ended() override {
        if (ending_)
            return ending_;
        if (const auto status = statusIfEnded(pid_)) {
            ending_ = PosixProcessRunner::endingOf(*status);
            reaped_ = true;
        }
        return ending_;
    }

    void signal(Signal signal) override {
        const int number = signal == Signal::terminate ? SIGTERM : SIGKILL;
        if (ownGroup_)
            kill(-pid_, number);
        else if (!reaped_)
            kill(pid_, number);
    }

  private:
    const pid_t pid_;
    const bool ownGroup_;
    std::atomic<bool> reaped_ = false;
    std::optional<ProcessEnding> ending_;  // the polling thread's own
};

}  // namespace

PosixProcessRunner::PosixProcessRunner(const Clock& clock) : clock_(clock) {}

PosixProcessRunner& PosixProcessRunner::shared() {
    static PosixProcessRunner runner(systemClock());
    return runner;
}

std::unique_ptr<RunningChild> PosixProcessRunner::start(const ChildProcess& child) {
    return std::make_unique<PosixRunningChild>(startChild(child), child.ownGroup);
}

PosixProcessRunner::Piped PosixProcessRunner::startPiped(const ChildProcess& child) {
    Pipe input;
    Pipe errors;
    SpawnSetup setup;
    routePipes(&setup.actions, child, input.ends[0], errors.ends[1]);
    const pid_t pid = spawn(child, setup);
    return {pid, input.release(1), errors.release(0)};
}

ProcessEnding PosixProcessRunner::endingOf(int status) {
    if (WIFSIGNALED(status))
        return {ProcessEnding::Kind::signalled, WTERMSIG(status)};
    return {ProcessEnding::Kind::exited, WEXITSTATUS(status)};
}

ProcessEnding PosixProcessRunner::run(const ChildProcess& child, const StopWhen& stopWhen) {
    CapturedOutput captured(child.captureOutput);
    const pid_t pid = startChild(child, captured.writeEnd());
    captured.started();
    auto ending = watched(pid, child, stopWhen, clock_, captured);
    if (captured.wanted()) {
        captured.drain();
        ending.output = captured.take();
    }
    return ending;
}

void PosixProcessRunner::replaceThisProcess(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments) {
    const ArgumentVector argv(program, arguments);
    execv(program.c_str(), argv.get());
}

}  // namespace veltrin
