#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "TestSupport.h"
#include "VeltrinPlatform/processes/ArgumentVector.h"

extern char** environ;

namespace veltrin::testing {
namespace {

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Waits for `child` and fills in how it ended.
void reap(pid_t child, std::chrono::steady_clock::time_point start, ProgramRun& run) {
    int status = -1;
    rusage usage{};
    if (child > 0)
        while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
        }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    run.status = child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = child > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.wallSeconds = wall.count();
    run.processorSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakResidentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Reads both pipes to their ends into `texts`, closing them.
void drain(std::array<int, 2> pipes, std::array<std::string*, 2> texts) {
    std::array<pollfd, 2> watched{pollfd{pipes[0], POLLIN, 0}, pollfd{pipes[1], POLLIN, 0}};
    char chunk[65536];
    for (int open = 2; open > 0;) {
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            break;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0)
                continue;
            const auto got = read(watched[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(watched[i].fd);
                watched[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

ProgramRun runProgram(const std::filesystem::path& folder, std::vector<std::string> arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (folder / "run.out").string(), err = (folder / "run.err").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const ArgumentVector argv(std::move(arguments));
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&child, argv.get()[0], &actions, nullptr, argv.get(), environ) != 0)
        child = 0;
    ProgramRun run;
    reap(child, start, run);
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

ProgramRun runPiped(std::vector<std::string> arguments) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const ArgumentVector argv(std::move(arguments));
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&child, argv.get()[0], &actions, &attributes, argv.get(), environ) != 0)
        child = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    ProgramRun run;
    drain({out[0], err[0]}, {&run.out, &run.err});
    reap(child, start, run);
    return run;
}

}  // namespace veltrin::testing
