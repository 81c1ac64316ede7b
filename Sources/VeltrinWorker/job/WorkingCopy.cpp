#include "VeltrinWorker/job/WorkingCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin {

namespace {

void copyAll(int from, int to, const std::filesystem::path& copy) {
    char buffer[1 << 16];
    for (;;) {
        auto got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw SystemError(errno, "Could not read the original for", copy);
        if (got == 0)
            return;
        for (ssize_t done = 0; done < got;) {
            auto put = write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                throw SystemError(errno, "Could not write", copy);
            done += put;
        }
    }
}

}  // namespace

void makeWorkingCopy(const std::filesystem::path& source, const SourceFacts& before,
                     const std::filesystem::path& copy) {
    FileDescriptor original(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (original.get() < 0) {
        if (errno == EACCES || errno == EPERM)
            throw VeltrinError(FailureKind::refusal, Refusals::unreadableSource);
        // Gone since it was read, or a link put in its place.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            throw VeltrinError(FailureKind::refusal, Refusals::sourceChanged);
        throw SystemError(errno, "Could not open", source);
    }
    struct stat status {};
    if (fstat(original.get(), &status) != 0)
        throw SystemError(errno, "Could not read", source);
    if (status.st_dev != before.identity.device || status.st_ino != before.identity.inode) {
        throw VeltrinError(FailureKind::refusal, Refusals::sourceChanged);
    }
    FileDescriptor target(
        open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.get() < 0)
        throw SystemError(errno, "Could not create", copy);
    try {
        copyAll(original.get(), target.get(), copy);
    } catch (...) {
        unlink(copy.c_str());
        throw;
    }
}

void secureWorkingCopy(const std::filesystem::path& copy) {
    FileDescriptor file(open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    bool secured = file.get() >= 0 && fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
                   status.st_nlink == 1 && status.st_uid == geteuid() &&
                   fchmod(file.get(), 0600) == 0;
    if (!secured)
        throw VeltrinError(FailureKind::internal, "Could not prepare the private working copy.");
}

}  // namespace veltrin
