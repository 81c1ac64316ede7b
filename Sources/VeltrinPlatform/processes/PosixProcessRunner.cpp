#include "VeltrinPlatform/processes/PosixProcessRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

void routeStreams(posix_spawn_file_actions_t* actions, const ChildProcess& child) {
    posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Output files are ours: a link put in their place must not redirect them.
    posix_spawn_file_actions_addopen(
        actions, STDOUT_FILENO, child.output.c_str(),
        O_WRONLY | O_CREAT | O_NOFOLLOW | (child.appendOutput ? O_APPEND : O_TRUNC), 0600);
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

ProcessEnding killed(pid_t child, bool ownGroup, ProcessEnding::Kind kind) {
    kill(ownGroup ? -child : child, SIGKILL);
    reap(child);
    return {kind, 0};
}

}  // namespace

PosixProcessRunner::PosixProcessRunner(const Clock& clock) : clock_(clock) {}

PosixProcessRunner& PosixProcessRunner::shared() {
    static PosixProcessRunner runner(systemClock());
    return runner;
}

pid_t PosixProcessRunner::start(const ChildProcess& child) {
    SpawnSetup setup;
    routeStreams(&setup.actions, child);
    return spawn(child, setup);
}

PosixProcessRunner::Piped PosixProcessRunner::startPiped(const ChildProcess& child) {
    Pipe input;
    Pipe errors;
    SpawnSetup setup;
    routePipes(&setup.actions, child, input.ends[0], errors.ends[1]);
    const pid_t pid = spawn(child, setup);
    return {pid, input.release(1), errors.release(0)};
}

std::optional<int> PosixProcessRunner::ended(pid_t child) {
    int status = 0;
    pid_t waited = waitpid(child, &status, WNOHANG);
    if (waited == child)
        return status;
    if (waited < 0 && errno != EINTR)
        throw ProcessError(ProcessError::Kind::lostTrack, errno);
    return std::nullopt;
}

ProcessEnding PosixProcessRunner::endingOf(int status) {
    if (WIFSIGNALED(status))
        return {ProcessEnding::Kind::signalled, WTERMSIG(status)};
    return {ProcessEnding::Kind::exited, WEXITSTATUS(status)};
}

ProcessEnding PosixProcessRunner::run(const ChildProcess& child, const StopWhen& stopWhen) {
    const pid_t pid = start(child);
    if (!child.deadline && !child.processorSeconds && !stopWhen)
        return endingOf(reap(pid));
    for (;;) {
        if (auto status = ended(pid))
            return endingOf(*status);
        if ((child.deadline && clock_.now() >= *child.deadline) ||
            (child.processorSeconds && processorSecondsOf(pid) >= *child.processorSeconds))
            return killed(pid, child.ownGroup, ProcessEnding::Kind::timedOut);
        if (stopWhen && stopWhen())
            return killed(pid, child.ownGroup, ProcessEnding::Kind::stopped);
        std::this_thread::sleep_for(pollPeriod);
    }
}

}  // namespace veltrin
