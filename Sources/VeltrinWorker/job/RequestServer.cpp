#include "VeltrinWorker/job/RequestServer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/WorkLimits.h"
#include "VeltrinPlatform/AtomicFile.h"
#include "VeltrinPlatform/FileDescriptor.h"
#include "VeltrinWorker/job/GroupWatcher.h"

namespace veltrin {

namespace {

void limitFileSizes() {
    rlimit limit{static_cast<rlim_t>(WorkLimits::fileSizeBytes),
                 static_cast<rlim_t>(WorkLimits::fileSizeBytes)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw VeltrinError("Could not set file size limit");
}

// Reading from the opened descriptor, not after a separate size check, so the file that was
// measured is the file that is decoded.
std::string readAtMost(const std::filesystem::path& path, std::size_t limit) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw SystemError(errno, "Could not open", path);
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        auto count = read(descriptor, bytes.data() + filled, limit - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            int error = errno;
            close(descriptor);
            throw SystemError(error, "Could not read", path);
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return bytes;
}

void checkParent(const WorkerRequest& request) {
    pid_t expected = request.parentPID.value_or(getppid());
    if (expected <= 1 || expected != getppid())
        throw VeltrinError("The parent app has exited");
}

}  // namespace

WorkerRequest readRequest(const std::filesystem::path& request) {
    const auto tooLarge = static_cast<std::size_t>(WorkerRequest::largestFileBytes) + 1;
    auto bytes = readAtMost(request, tooLarge);
    if (bytes.size() >= tooLarge)
        throw VeltrinError("Invalid request");
    auto decoded = WorkerRequest::decoded(bytes);
    if (decoded.version != WorkerRequest::protocolVersion) {
        throw VeltrinError("Unsupported protocol");
    }
    return decoded;
}

void checkScratchFolder(const WorkerRequest& request) {
    const std::filesystem::path scratch(request.scratch);
    struct stat status {};
    bool usable = scratch.is_absolute() && lstat(scratch.c_str(), &status) == 0 &&
                  S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
                  (status.st_mode & 07777) == 0700;
    if (!usable)
        throw VeltrinError("Invalid scratch folder");
}

void serve(const std::filesystem::path& request, const std::filesystem::path& result,
           const WorkerJob& job) {
    limitFileSizes();
    auto decoded = readRequest(request);
    checkParent(decoded);
    checkScratchFolder(decoded);
    if (getpgrp() == getpid())
        startGroupWatcher(decoded.parentPID.value_or(getppid()));

    WorkerResult answer;
    try {
        answer = job(decoded);
    } catch (const std::exception& error) {
        answer = WorkerResult::skipped(error.what());
    }
    writeAtomically(result, answer.encoded());
}

}  // namespace veltrin
