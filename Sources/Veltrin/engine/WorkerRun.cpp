#include "Veltrin/engine/WorkerRun.h"

#include <sys/stat.h>

#include <cerrno>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/AtomicFile.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/SourceFacts.h"
#include "VeltrinPlatform/system/SystemMeasures.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

bool leftMemoryStop(const fs::path& scratch) {
    struct stat facts {};
    const auto marker = scratch / ScratchLayout::memoryStopName;
    return lstat(marker.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

void makePrivateFolder(const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

void checkReady(const WorkerResult& result, std::int64_t sourceBytes, const WorkerRun& run) {
    const auto invalid = [] {
        throw VeltrinError(FailureKind::internal, WorkerRun::invalidResult);
    };
    if (!result.artifact || !ScratchLayout::isResultName(*result.artifact) ||
        result.resultBytes < 1 || sourceBytes != result.originalBytes)
        invalid();
    if (result.resultBytes >= result.originalBytes && run.target != ImageFormat::jpeg)
        invalid();
    const auto file = run.scratch / *result.artifact;
    struct stat facts {};
    if (lstat(file.c_str(), &facts) != 0 && errno != ENOENT)
        throw SystemError(errno, "Could not inspect", file);
    if (!S_ISREG(facts.st_mode) || fileSize(file) != result.resultBytes)
        invalid();
}

// The original as its run begins. One gone since it was added is a changed source.
SourceFacts factsOf(const fs::path& source) {
    try {
        return SourceFacts::of(source);
    } catch (const SystemError& error) {
        if (error.code() == ENOENT || error.code() == ENOTDIR)
            throw VeltrinError(FailureKind::refusal, Refusals::sourceChanged);
        throw;
    }
}

}  // namespace

WorkerRun::Finished WorkerRun::run() const {
    const auto facts = factsOf(source);
    const auto name = source.filename().string();
    if (auto refusal =
            Refusals::unacceptableFile(facts.isRegularFile, facts.isDirectory, facts.isSymbolicLink,
                                       std::nullopt, facts.identity.bytes, name))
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
    const int status = process.run(worker, request, resultFile, scratch / "worker.log", limits,
                                   std::nullopt, cores);
    // Whatever the worker made or said is of a file no longer there: one replaced or deleted
    // meanwhile, read before, after or half-way through the change.
    if (!SourceFacts::stillAt(source, facts.identity))
        throw VeltrinError(FailureKind::refusal, Refusals::sourceChanged);
    // One memory stop, one sentence: the worker's own watcher got there first.
    if (status != 0 && leftMemoryStop(scratch))
        throw VeltrinError(FailureKind::refusal, Refusals::memoryLimit);
    const auto bytes =
        status == 0 ? boundedContentsOf(resultFile, WorkerRequest::largestFileBytes) : std::nullopt;
    if (!bytes)
        throw VeltrinError(FailureKind::internal, WorkerProcess::unexpectedStopSentence);
    const auto result = WorkerResult::decoded(*bytes);
    if (result.version != 1)
        throw VeltrinError(FailureKind::internal, invalidResponse);
    if (result.outcome == Outcome::ready)
        checkReady(result, facts.identity.bytes, *this);
    return {result, facts.identity};
}

}  // namespace veltrin
