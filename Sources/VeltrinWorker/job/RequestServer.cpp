#include "VeltrinWorker/job/RequestServer.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/WorkLimits.h"
#include "VeltrinPlatform/files/AtomicFile.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinWorker/job/GroupWatcher.h"

namespace veltrin {

namespace {

void limitFileSizes() {
    rlimit limit{static_cast<rlim_t>(WorkLimits::fileSizeBytes),
                 static_cast<rlim_t>(WorkLimits::fileSizeBytes)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw VeltrinError(FailureKind::internal, "Could not set file size limit");
}

// What the application itself puts in a scratch folder before the worker starts, each a regular
// file. Anything else, a link above all, could turn one of the files the worker or its tools
// write into a write to the user's own files.
bool holdsOnlyWhatTheAppPutThere(const std::filesystem::path& scratch) {
    static const std::set<std::string> expected{"request.json", "worker.log", "progress"};
    std::error_code error;
    for (std::filesystem::directory_iterator entry(scratch, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!expected.contains(entry->path().filename().string()) ||
            !std::filesystem::is_regular_file(entry->symlink_status()))
            return false;
    }
    return !error;
}

// Whether `path` names something inside `folder`, links resolved: the clean-up after a copy
// would delete such an input.
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code parentError;
    std::error_code folderError;
    const auto parent = std::filesystem::weakly_canonical(path.parent_path(), parentError);
    const auto resolved = std::filesystem::canonical(folder, folderError);
    if (parentError || folderError)
        return static_cast<bool>(folderError);
    return std::mismatch(resolved.begin(), resolved.end(), parent.begin(), parent.end()).first ==
           resolved.end();
}

void checkParent(const WorkerRequest& request) {
    pid_t expected = request.parentPID.value_or(getppid());
    if (expected <= 1 || expected != getppid())
        throw VeltrinError(FailureKind::internal, "The parent app has exited");
}

}  // namespace

WorkerRequest readRequest(const std::filesystem::path& request) {
    // Only a regular file is read, so a FIFO or a device cannot hold the worker before its
    // watcher runs. A link is followed: a linked request in the scratch folder is refused with
    // the scratch folder's sentence, like any other link there.
    auto bytes = boundedContentsOf(request, WorkerRequest::largestFileBytes, FinalLink::followed);
    if (!bytes)
        throw VeltrinError(FailureKind::internal, "Invalid request");
    auto decoded = WorkerRequest::decoded(*bytes);
    // A path cut short at a NUL would name another file than the one the application meant.
    if (decoded.input.find('\0') != std::string::npos ||
        decoded.scratch.find('\0') != std::string::npos)
        throw VeltrinError(FailureKind::internal, "Invalid request");
    if (decoded.version != WorkerRequest::protocolVersion) {
        throw VeltrinError(FailureKind::internal, "Unsupported protocol");
    }
    return decoded;
}

void checkScratchFolder(const WorkerRequest& request) {
    const std::filesystem::path scratch(request.scratch);
    struct stat status {};
    bool usable = scratch.is_absolute() && lstat(scratch.c_str(), &status) == 0 &&
                  S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
                  (status.st_mode & 07777) == 0700 && holdsOnlyWhatTheAppPutThere(scratch) &&
                  !liesInside(std::filesystem::absolute(request.input), scratch);
    if (!usable)
        throw VeltrinError(FailureKind::internal, "Invalid scratch folder");
}

void serve(const std::filesystem::path& request, const std::filesystem::path& result,
           const WorkerJob& job) {
    limitFileSizes();
    auto decoded = readRequest(request);
    checkParent(decoded);
    checkScratchFolder(decoded);
    if (getpgrp() == getpid())
        startGroupWatcher(decoded.parentPID.value_or(getppid()), decoded.scratch);

    WorkerResult answer;
    try {
        answer = job(decoded);
    } catch (const std::exception& error) {
        answer = WorkerResult::skipped(error.what());
    }
    writeAtomically(result, answer.encoded());
}

}  // namespace veltrin
