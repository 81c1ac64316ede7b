/*
 * Runs one worker process on a source file and accepts its answer only after checking both. run()
 * reads the source's facts, writes the request, waits for the worker and decodes its result file;
 * settled() then judges whether the source still holds the content the result was made from, and
 * checkReady() examines the produced file. The order matters: a changed source is reported ahead
 * of a memory stop, an unexpected stop or an undecodable answer, so those wait until settled() has
 * returned.
 */
#include "Veltrin/engine/WorkerRun.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/domain/SourceCheck.h"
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

// Only a plain file counts as the marker; a link or a folder of that name does not.
bool leftMemoryStop(const fs::path& scratch) {
    struct stat facts {};
    const auto marker = scratch / ScratchLayout::memoryStopName;
    return lstat(marker.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

void makePrivateFolder(const fs::path& folder) {
    // A folder already there is accepted, and a new one follows the umask, so the mode is set
    // explicitly afterwards. Parents made on the way keep their default mode.
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

void checkReady(const WorkerResult& result, std::int64_t sourceBytes, const WorkerRun& run) {
    const auto invalid = [] {
        throw VeltrinError(FailureKind::internal, WorkerRun::invalidResult);
    };
    // The name is checked before it is joined to the scratch path below, and the worker must
    // report the same original size that was read before the run.
    if (!result.artifact || !ScratchLayout::isResultName(*result.artifact) ||
        result.resultBytes < 1 || sourceBytes != result.originalBytes)
        invalid();
    const bool mayGrow = run.target && ConversionPlan::mayGrow(*run.target);
    // Equal sizes are refused too: 5,000 bytes from an original of 5,000 pass only when the target
    // may grow.
    if (result.resultBytes >= result.originalBytes && !mayGrow)
        invalid();
    const auto file = run.scratch / *result.artifact;
    struct stat facts {};
    // `facts` starts zeroed, so a missing file gets past this test, fails S_ISREG and ends as an
    // invalid result instead of a SystemError.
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
        // ENOTDIR means that a folder on the path is now something else, which leaves the original
        // just as gone.
        if (error.code() == ENOENT || error.code() == ENOTDIR)
            throw VeltrinError(FailureKind::refusal, Refusals::sourceChanged);
        throw;
    }
}

// The original once its run has ended, judged against the one read before it by the content
// the result was made from; throws Refusals::sourceChanged when that content is gone.
WorkerRun::Finished settled(const fs::path& source, const SourceIdentity& before,
                            const std::optional<WorkerResult>& result) {
    const bool holdsCopy =
        result && (result->outcome == Outcome::ready || result->outcome == Outcome::unchanged);
    auto digest = result ? result->sourceDigest : std::nullopt;
    auto now = SourceFacts::look(source);
    auto verdict = SourceCheck::judge(before, digest, now);
    // The full read is made only when the first look leaves the verdict open; a verdict still
    // unsettled after it counts as a change.
    if (verdict == SourceCheck::Verdict::unsettled) {
        now = SourceFacts::content(source);
        verdict = SourceCheck::judge(before, digest, now);
    }
    const auto changed = [] { throw VeltrinError(FailureKind::refusal, Refusals::sourceChanged); };
    switch (verdict) {
        case SourceCheck::Verdict::same:
            break;
        case SourceCheck::Verdict::missing:
        case SourceCheck::Verdict::unreadable:
            if (!holdsCopy)
                changed();
            // holdsCopy implies a result, so there is one to dereference. The identity from before
            // the run stands in for the one that can no longer be read.
            return {*result, before, digest};
        case SourceCheck::Verdict::changed:
        case SourceCheck::Verdict::unsettled:
        case SourceCheck::Verdict::silent:
            // changed() throws, so the code after the switch runs for an unchanged original alone.
            changed();
    }
    if (!digest && holdsCopy) {
        now = SourceFacts::content(source);
        // A digest read now is taken only with the identity from before the run; otherwise it
        // could describe content the worker never read.
        if (now.kind != SourceLook::Kind::file || now.identity != before)
            changed();
        digest = now.digest;
    }
    // A missing result becomes a default one that run() never returns: with no result, either the
    // bytes are missing or decoding failed, and both throw there.
    return {result.value_or(WorkerResult{}), now.identity, digest};
}

}  // namespace

WorkerRun::Finished WorkerRun::run() const {
    const auto facts = factsOf(source);
    const auto name = source.filename().string();
    // Refused before the scratch folder is made, so an unacceptable original leaves nothing
    // behind.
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
    const auto ending = process.run(worker, request, resultFile, scratch / "worker.log", limits,
                                    std::nullopt, cores);
    // The file is read only after a successful ending, so what a failed worker left is not taken
    // for its answer.
    const auto bytes = ending.succeeded()
                           ? boundedContentsOf(resultFile, WorkerRequest::largestFileBytes)
                           : std::nullopt;
    std::optional<WorkerResult> result;
    std::exception_ptr undecodable;
    try {
        if (bytes)
            result = WorkerResult::decoded(*bytes);
    } catch (const DecodingError&) {
        // Kept rather than passed on at once, because settled() must still run, then without a
        // result.
        undecodable = std::current_exception();
    }
    // Whatever the worker made or said is of content no longer there: a file replaced or
    // rewritten meanwhile, read before, after or half-way through the change.
    auto finished = settled(source, facts.identity, result);
    // One memory stop, one sentence: the worker's own watcher got there first.
    if (!ending.succeeded() && leftMemoryStop(scratch))
        throw VeltrinError(FailureKind::refusal, Refusals::memoryLimit);
    // Empty after a failed ending without a memory marker, or when the bounded read gave nothing.
    if (!bytes)
        throw VeltrinError(FailureKind::internal, WorkerProcess::unexpectedStopSentence);
    if (undecodable)
        std::rethrow_exception(undecodable);
    if (finished.result.version != 1)
        throw VeltrinError(FailureKind::internal, invalidResponse);
    if (finished.result.outcome == Outcome::ready)
        checkReady(finished.result, facts.identity.bytes, *this);
    return finished;
}

}  // namespace veltrin
