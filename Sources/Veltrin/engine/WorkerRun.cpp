#include "Veltrin/engine/WorkerRun.h"

#include <sys/stat.h>

#include <cerrno>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/AtomicFile.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/system/SystemMeasures.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

// The original as it is now, without following a link.
struct SourceFacts {
    bool isRegularFile;
    bool isDirectory;
    bool isSymbolicLink;
    std::int64_t bytes;
};

SourceFacts factsOf(const fs::path& path) {
    struct stat facts {};
    if (lstat(path.c_str(), &facts) != 0)
        throw SystemError(errno, "Could not inspect", path);
    return {S_ISREG(facts.st_mode), S_ISDIR(facts.st_mode), S_ISLNK(facts.st_mode),
            S_ISREG(facts.st_mode) ? static_cast<std::int64_t>(facts.st_size) : 0};
}

bool leftMemoryStop(const fs::path& scratch) {
    struct stat facts {};
    const auto marker = scratch / ScratchLayout::memoryStopName;
    return lstat(marker.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

void makePrivateFolder(const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

void checkReady(const WorkerResult& result, const SourceFacts& source, const WorkerRun& run) {
    const auto invalid = [] {
        throw VeltrinError(FailureKind::internal, WorkerRun::invalidResult);
    };
    if (!result.artifact || !ScratchLayout::isResultName(*result.artifact) ||
        result.resultBytes < 1 || source.bytes != result.originalBytes)
        invalid();
    const bool mayGrow = run.target && ConversionPlan::mayGrow(*run.target);
    if (result.resultBytes >= result.originalBytes && !mayGrow)
        invalid();
    const auto file = run.scratch / *result.artifact;
    struct stat facts {};
    if (lstat(file.c_str(), &facts) != 0 && errno != ENOENT)
        throw SystemError(errno, "Could not inspect", file);
    if (!S_ISREG(facts.st_mode) || fileSize(file) != result.resultBytes)
        invalid();
}

}  // namespace

WorkerResult WorkerRun::run() const {
    const auto facts = factsOf(source);
    const auto name = source.filename().string();
    if (auto refusal =
            Refusals::unacceptableFile(facts.isRegularFile, facts.isDirectory, facts.isSymbolicLink,
                                       std::nullopt, facts.bytes, name))
        throw VeltrinError(FailureKind::refusal, *refusal);
    const auto request = scratch / "request.json";
    const auto resultFile = scratch / "result.json";
    process.prepare([&] {
        makePrivateFolder(scratch);
        const auto bytes =
            WorkerRequest::make(source.string(), scratch.string(), target, preserveEditingData)
                .encoded();
        writeAtomically(request, bytes, 0600);
    });
    const auto ending = process.run(worker, request, resultFile, scratch / "worker.log", limits,
                                    std::nullopt, cores);
    // One memory stop, one sentence: the worker's own watcher got there first.
    if (!ending.succeeded() && leftMemoryStop(scratch))
        throw VeltrinError(FailureKind::refusal, Refusals::memoryLimit);
    const auto bytes = ending.succeeded()
                           ? boundedContentsOf(resultFile, WorkerRequest::largestFileBytes)
                           : std::nullopt;
    if (!bytes)
        throw VeltrinError(FailureKind::internal, WorkerProcess::unexpectedStopSentence);
    const auto result = WorkerResult::decoded(*bytes);
    if (result.version != 1)
        throw VeltrinError(FailureKind::internal, invalidResponse);
    if (result.outcome == Outcome::ready)
        checkReady(result, facts, *this);
    return result;
}

}  // namespace veltrin
