#include "VeltrinWorker/tools/ToolRunner.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/ArgumentVector.h"
#include "VeltrinPlatform/SystemMeasures.h"

namespace veltrin {

namespace {

constexpr auto pollPeriod = std::chrono::milliseconds(20);
const char* const unexpectedExit = "Codec exited unexpectedly.";

bool isExecutable(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// Blocking wait that survives interruptions; any other failure is the tool's loss of track.
int reap(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw VeltrinError(unexpectedExit);
    }
    return status;
}

class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

ToolRunner::ToolRunner(std::filesystem::path scratch, std::filesystem::path helpersFolder,
                       RunState& runState,
                       std::function<bool(const std::filesystem::path&)> scratchNearlyFull,
                       std::filesystem::path fallbackFolder)
    : scratch_(std::move(scratch)),
      helpersFolder_(std::move(helpersFolder)),
      runState_(runState),
      scratchNearlyFull_(std::move(scratchNearlyFull)),
      fallbackFolder_(std::move(fallbackFolder)) {}

std::filesystem::path ToolRunner::helper(const std::string& name) const {
    for (const auto& folder : {helpersFolder_, fallbackFolder_}) {
        auto candidate = folder / name;
        if (isExecutable(candidate))
            return candidate;
    }
    throw VeltrinError("Required codec " + name + " is unavailable.");
}

std::optional<std::filesystem::path> ToolRunner::referenceHEIFDecoder(
    const std::optional<std::string>& environmentPath) const {
    auto beside = helpersFolder_ / "heif-dec";
    if (isExecutable(beside))
        return beside;
    if (environmentPath && isExecutable(*environmentPath)) {
        return std::filesystem::path(*environmentPath);
    }
    return std::nullopt;
}

int ToolRunner::tool(const std::string& name, const std::vector<std::string>& arguments,
                     const std::optional<std::filesystem::path>& stdoutFile, bool appending,
                     std::optional<Clock::time_point> until) const {
    auto program = helper(name);
    if (name != "qpdf")
        return toolAt(program, arguments, stdoutFile, appending, until);
    std::vector<std::string> withWarnings{"--warning-exit-0"};
    withWarnings.insert(withWarnings.end(), arguments.begin(), arguments.end());
    return toolAt(program, withWarnings, stdoutFile, appending, until);
}

int ToolRunner::toolAt(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments,
                       const std::optional<std::filesystem::path>& stdoutFile, bool appending,
                       std::optional<Clock::time_point> until,
                       std::optional<std::uint64_t> residentCeiling) const {
    // The group's resident total is what the ceilings compare, so hand free heap back first.
    malloc_trim(0);

    const auto output = stdoutFile.value_or(scratch_ / "codec.log");
    const auto errors = stdoutFile ? std::filesystem::path("/dev/null") : output;
    FileActions actions;
    posix_spawn_file_actions_addopen(
        actions.get(), STDOUT_FILENO, output.c_str(),
        O_WRONLY | O_CREAT | O_NOFOLLOW | (appending ? O_APPEND : O_TRUNC), 0600);
    if (stdoutFile) {
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_NOFOLLOW | O_APPEND, 0600);
    } else {
        posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    }
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    const ArgumentVector argv(program, arguments);
    char* emptyEnvironment[] = {nullptr};

    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv.get(),
                    emptyEnvironment) != 0) {
        throw VeltrinError("Could not start " + program.filename().string() + ".");
    }
    int result = waitFor(child, until, residentCeiling);
    if (result == 0 || result == killedByRunner)
        return result;
    if (scratchNearlyFull_ && scratchNearlyFull_(scratch_))
        runState_.diskFilled = true;
    return result;
}

int ToolRunner::waitFor(pid_t child, std::optional<Clock::time_point> until,
                        std::optional<std::uint64_t> residentCeiling) const {
    int status = 0;
    if (until || residentCeiling) {
        for (;;) {
            pid_t waited = waitpid(child, &status, WNOHANG);
            if (waited == child)
                break;
            if (waited < 0 && errno != EINTR)
                throw VeltrinError(unexpectedExit);
            bool late = until && Clock::now() >= *until;
            bool heavy = residentCeiling && groupResidentBytes(getpgrp()) >= *residentCeiling;
            if (late || heavy) {
                kill(child, SIGKILL);
                reap(child);
                return killedByRunner;
            }
            std::this_thread::sleep_for(pollPeriod);
        }
    } else {
        status = reap(child);
    }
    return WIFSIGNALED(status) ? endedBySignal : WEXITSTATUS(status);
}

}  // namespace veltrin
