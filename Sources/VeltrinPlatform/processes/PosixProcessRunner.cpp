#include "VeltrinPlatform/processes/PosixProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
// of no file writes may still write to a pipe), kept in memory up to `most` bytes: one byte more
// is read to tell that the child said more, and nothing after it.
class CapturedOutput {
  public:
    CapturedOutput(bool wanted, std::optional<std::size_t> most)
        : most_(most.value_or(std::string::npos - 1)) {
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
    // Takes everything the pipe holds now; stops at its end, when whoever else still holds its
    // write end (a grandchild) has written nothing more, or once the output passed its bound.
    void drain() {
        char buffer[65536];
        while (!overflowed()) {
            const auto room = std::min(sizeof buffer, most_ + 1 - text_.size());
            const ssize_t got = read(ends_[0], buffer, room);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            text_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // Whether the child said more than its bound.
    bool overflowed() const { return text_.size() > most_; }
    // What it said, cut at its bound.
    std::string take() {
        if (overflowed())
            text_.resize(most_);
        return std::move(text_);
    }

  private:
    int ends_[2] = {-1, -1};
    std::size_t most_;
    std::string text_;
};

constexpr mode_t fileMode = 0600;

// What a child's standard streams become before its program runs: each opened from a file or
// made a copy of a descriptor of ours, in order; then every descriptor above standard error is
// closed. Said once, done by posix_spawn or by a forked child itself.
class Routing {
  public:
    // `target` opened from `path` with `flags` (a file created gets mode 0600).
    void open(int target, std::filesystem::path path, int flags) {
        steps_.push_back({target, -1, std::move(path), flags});
    }
    // `target` made a copy of our `source`.
    void copy(int source, int target) { steps_.push_back({target, source, {}, 0}); }

    void addTo(posix_spawn_file_actions_t* actions) const {
        for (const auto& step : steps_) {
            if (step.source < 0)
                posix_spawn_file_actions_addopen(actions, step.target, step.path.c_str(),
                                                 step.flags, fileMode);
            else
                posix_spawn_file_actions_adddup2(actions, step.source, step.target);
        }
        posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
    }

    // Done by a forked child before exec, by system calls alone; `kept`, above standard error,
    // stays open too. False, with errno set, when a step fails.
    bool takeEffect(int kept) const {
        for (const auto& step : steps_)
            if (!(step.source < 0 ? opened(step) : copied(step)))
                return false;
        return (kept == STDERR_FILENO + 1 || close_range(STDERR_FILENO + 1, kept - 1, 0) == 0) &&
               close_range(kept + 1, ~0U, 0) == 0;
    }

  private:
    struct Step {
        int target;
        int source;  // −1: opened from `path`
        std::filesystem::path path;
        int flags;
    };

    static bool opened(const Step& step) {
        const int descriptor = ::open(step.path.c_str(), step.flags, fileMode);
        if (descriptor < 0 || descriptor == step.target)
            return descriptor >= 0;
        const bool moved = dup2(descriptor, step.target) >= 0;
        close(descriptor);
        return moved;
    }
    // A descriptor copied onto itself keeps its close-on-exec flag: cleared, as posix_spawn does.
    static bool copied(const Step& step) {
        return step.source == step.target ? fcntl(step.target, F_SETFD, 0) == 0
                                          : dup2(step.source, step.target) >= 0;
    }

    std::vector<Step> steps_;
};

// Standard output goes to `capturedOutput` when it is a descriptor, else to the child's file.
Routing streamsOf(const ChildProcess& child, int capturedOutput) {
    Routing routing;
    routing.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    if (capturedOutput >= 0) {
        routing.copy(capturedOutput, STDOUT_FILENO);
    } else {
        // Output files are ours: a link put in their place must not redirect them.
        routing.open(STDOUT_FILENO, child.output,
                     O_WRONLY | O_CREAT | O_NOFOLLOW | (child.appendOutput ? O_APPEND : O_TRUNC));
    }
    if (child.errors)
        routing.open(STDERR_FILENO, *child.errors, O_WRONLY | O_CREAT | O_NOFOLLOW | O_APPEND);
    else
        routing.copy(STDOUT_FILENO, STDERR_FILENO);
    return routing;
}

// Standard input and error from the two pipes; every other descriptor, the pipes' own ends
// included, closed in the child.
Routing pipesOf(const ChildProcess& child, int input, int errors) {
    Routing routing;
    routing.copy(input, STDIN_FILENO);
    routing.open(STDOUT_FILENO, child.output, O_WRONLY | O_CREAT | O_NOFOLLOW | O_TRUNC);
    routing.copy(errors, STDERR_FILENO);
    return routing;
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

pid_t spawned(const ChildProcess& child, const Routing& routing) {
    SpawnSetup setup;
    routing.addTo(&setup.actions);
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

// Ends a forked child that could not become its program, telling its starter why on `failure`.
[[noreturn]] void failInChild(int failure) {
    const int error = errno;
    [[maybe_unused]] const auto written = write(failure, &error, sizeof error);
    _exit(127);
}

// Sends the signals this process handles to their default action, so that no handler of ours
// runs in a forked child once its signals are let through again, before exec.
void defaultActions() {
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction action {};
        if (sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN ||
            action.sa_handler == SIG_DFL)
            continue;
        action.sa_flags &= ~SA_SIGINFO;
        action.sa_handler = SIG_DFL;
        sigaction(number, &action, nullptr);
    }
}

// A forked child's part, by system calls alone (the one thread of a process of many that fork
// copies may find any lock held): asks to be killed when its starter ends before anything else,
// so that no stop of the program's first instructions escapes it; ends at once when the
// starter ended before the ask, which was then never to come; and becomes the program.
[[noreturn]] void becomeChild(const ChildProcess& child, const Routing& routing, char* const* argv,
                              char* const* environment, pid_t starter, const sigset_t& signals,
                              int failure) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        failInChild(failure);
    if (getppid() != starter)
        _exit(127);
    if ((child.ownGroup && setpgid(0, 0) != 0) || !routing.takeEffect(failure))
        failInChild(failure);
    defaultActions();
    pthread_sigmask(SIG_SETMASK, &signals, nullptr);
    execve(child.program.c_str(), argv, environment);
    failInChild(failure);
}

// Starts `child` as posix_spawn would, by fork and exec with the ask for its starter's death
// signal in between. Returns once the program runs (or the child has ended); signals are
// held off meanwhile, so none reaches a handler of ours in the child.
pid_t forked(const ChildProcess& child, const Routing& routing) {
    const ArgumentVector argv(child.program, child.arguments);
    const ArgumentVector environment(child.environment);
    Pipe failure;
    const pid_t starter = getpid();
    sigset_t all;
    sigset_t signals;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &signals);
    const pid_t pid = fork();
    if (pid == 0)
        becomeChild(child, routing, argv.get(), environment.get(), starter, signals,
                    failure.ends[1]);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &signals, nullptr);
    if (pid < 0)
        throw ProcessError(ProcessError::Kind::cannotStart, forkError);
    close(failure.release(1));
    // Nothing comes once exec closed the child's end; its errno when it failed.
    int error = 0;
    ssize_t got = 0;
    while ((got = read(failure.ends[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got == sizeof error) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw ProcessError(ProcessError::Kind::cannotStart, error);
    }
    return pid;
}

pid_t spawn(const ChildProcess& child, const Routing& routing) {
    return child.endsWithStarter ? forked(child, routing) : spawned(child, routing);
}

pid_t startChild(const ChildProcess& child, int capturedOutput = -1) {
    return spawn(child, streamsOf(child, capturedOutput));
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

// Polls the started child until it ends, killing it at its deadline, past its processor time,
// when `stopWhen` asks or once its captured output passed its bound.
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
        if (!captured.wanted()) {
            std::this_thread::sleep_for(pollPeriod);
            continue;
        }
        captured.readFor(pollPeriod);
        if (captured.overflowed())
            return killed(pid, child.ownGroup, ProcessEnding::Kind::tooMuchOutput);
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
    const pid_t pid = spawn(child, pipesOf(child, input.ends[0], errors.ends[1]));
    return {pid, input.release(1), errors.release(0)};
}

ProcessEnding PosixProcessRunner::endingOf(int status) {
    if (WIFSIGNALED(status))
        return {ProcessEnding::Kind::signalled, WTERMSIG(status)};
    return {ProcessEnding::Kind::exited, WEXITSTATUS(status)};
}

ProcessEnding PosixProcessRunner::run(const ChildProcess& child, const StopWhen& stopWhen) {
    CapturedOutput captured(child.captureOutput, child.mostOutput);
    const pid_t pid = startChild(child, captured.writeEnd());
    captured.started();
    auto ending = watched(pid, child, stopWhen, clock_, captured);
    if (captured.wanted()) {
        captured.drain();
        // Said before it ended, or by what it left running.
        if (captured.overflowed())
            ending = {ProcessEnding::Kind::tooMuchOutput, 0};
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
