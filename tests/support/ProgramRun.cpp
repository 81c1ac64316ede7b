#include "ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>

#include "TestSupport.h"
#include "VeltrinPlatform/processes/ArgumentVector.h"

extern char** environ;

namespace veltrin::testing {
namespace {

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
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
    int status = -1;
    rusage usage{};
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&child, argv.get()[0], &actions, nullptr, argv.get(), environ) == 0) {
        wait4(child, &status, 0, &usage);
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err),
            wall.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

}  // namespace veltrin::testing
