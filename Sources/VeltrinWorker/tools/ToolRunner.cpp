#include "VeltrinWorker/tools/ToolRunner.h"

#include <malloc.h>
#include <unistd.h>

#include <set>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/system/SystemMeasures.h"

namespace veltrin {

namespace {

const char* const unexpectedExit = "Codec exited unexpectedly.";

bool isExecutable(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

ToolRunner::ToolRunner(std::filesystem::path scratch, std::filesystem::path helpersFolder,
                       RunState& runState,
                       std::function<bool(const std::filesystem::path&)> scratchNearlyFull,
                       std::filesystem::path fallbackFolder, ProcessRunner& processRunner)
    : scratch_(std::move(scratch)),
      helpersFolder_(std::move(helpersFolder)),
      runState_(runState),
      scratchNearlyFull_(std::move(scratchNearlyFull)),
      fallbackFolder_(std::move(fallbackFolder)),
      processRunner_(processRunner) {}

std::filesystem::path ToolRunner::helper(const std::string& name) const {
    // The system's programs of these names are other encoders (libjpeg-turbo's, an older
    // libavif's) than the ones the worker's command lines were written for.
    static const std::set<std::string> onlyBeside{"cjpeg", "djpeg", "jpegtran", "avifenc"};
    for (const auto& folder : {helpersFolder_, fallbackFolder_}) {
        auto candidate = folder / name;
        if (isExecutable(candidate))
            return candidate;
        if (onlyBeside.contains(name))
            break;
    }
    throw VeltrinError(FailureKind::internal, "Required codec " + name + " is unavailable.");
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

ProcessEnding ToolRunner::tool(const std::string& name, const std::vector<std::string>& arguments,
                               const ToolRunOptions& options) const {
    auto program = helper(name);
    if (name != "qpdf")
        return toolAt(program, arguments, options);
    std::vector<std::string> withWarnings{"--warning-exit-0"};
    withWarnings.insert(withWarnings.end(), arguments.begin(), arguments.end());
    return toolAt(program, withWarnings, options);
}

ProcessEnding ToolRunner::toolAt(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments,
                                 const ToolRunOptions& options) const {
    // The group's resident total is what the ceilings compare, so hand free heap back first.
    malloc_trim(0);

    ChildProcess child;
    child.program = program;
    child.arguments = arguments;
    child.output = options.output.value_or(scratch_ / "codec.log");
    child.appendOutput = options.appending;
    if (options.output)
        child.errors = "/dev/null";
    child.ownGroup = false;
    child.deadline = options.until;
    child.processorSeconds = options.processorSeconds;
    ProcessRunner::StopWhen heavy;
    // The ceiling keeps the worker's own group under its limit. A worker that does not lead its
    // group (run by a test or a benchmark) shares it with other programs, whose memory must not
    // stop its tools; no watcher guards such a group either.
    if (const auto ceiling = options.residentCeiling; ceiling && getpgrp() == getpid())
        heavy = [ceiling] { return groupResidentBytes(getpgrp()) >= *ceiling; };

    const auto ending = [&] {
        try {
            return processRunner_.run(child, heavy);
        } catch (const ProcessError& error) {
            if (error.kind() == ProcessError::Kind::cannotStart)
                throw VeltrinError(FailureKind::internal,
                                   "Could not start " + program.filename().string() + ".");
            throw VeltrinError(FailureKind::internal, unexpectedExit);
        }
    }();
    if (ending.succeeded() || ending.killedByRunner())
        return ending;
    if (scratchNearlyFull_ && scratchNearlyFull_(scratch_))
        runState_.diskFilled = true;
    return ending;
}

}  // namespace veltrin
