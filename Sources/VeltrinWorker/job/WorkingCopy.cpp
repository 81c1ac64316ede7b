/*
 * Makes the private copy of the original and later confirms that it is still a plain file of this
 * user's. Both steps work on open descriptors rather than names, so the file that is checked is
 * the one that is copied or changed. The copy is hashed as it is written, and that digest then
 * decides whether an original whose identity moved meanwhile still holds the same content.
 */
#include "VeltrinWorker/job/WorkingCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "VeltrinCore/base/SHA256.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin {

namespace {

// Copies everything `from` holds into `to`; the SHA-256 of the bytes copied.
std::string copyAll(int from, int to, const std::filesystem::path& copy) {
    // Fed from the same buffer that is written, so the digest describes the copy's bytes without a
    // second read.
    SHA256Digest digest;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        auto got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw SystemError(errno, "Could not read the original for", copy);
        if (got == 0)
            return digest.hex();
        digest.add({buffer, static_cast<std::size_t>(got)});
        // A write may take fewer bytes than asked: if 40000 of 65536 go out, the next round starts
        // at offset 40000 with the remaining 25536. An interrupted write is repeated without
        // moving `done`.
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

// Whether the open original still holds the content copied as `digest`: it held still while
// it was copied, or, when its identity moved meanwhile (a change of permissions moves it too),
// it reads again as that content.
bool heldTheCopiedContent(int original, const SourceFacts& opened, const std::string& digest,
                          const std::filesystem::path& source) {
    const auto now = SourceFacts::ofOpen(original);
    if (now && now->identity == opened.identity)
        return true;
    // Costs a full second read, so it runs only when the identity differs or cannot be had. An
    // original that cannot be read again counts as changed.
    const auto again = SourceFacts::contentOfOpen(original, source);
    return again && again->digest == digest;
}

}  // namespace

std::string makeWorkingCopy(const std::filesystem::path& source, const SourceFacts& before,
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
    const auto opened = SourceFacts::ofOpen(original.get());
    if (!opened)
        throw SystemError(errno, "Could not read", source);
    // Device and inode together name the file. The full identity is compared only after the copy,
    // against `opened`.
    if (opened->identity.device != before.identity.device ||
        opened->identity.inode != before.identity.inode) {
        throw VeltrinError(FailureKind::refusal, Refusals::sourceChanged);
    }
    // O_EXCL makes an existing file at this path an error instead of overwriting it. This stands
    // before the try block, so the unlink there can only follow a creation of our own.
    FileDescriptor target(
        open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.get() < 0)
        throw SystemError(errno, "Could not create", copy);
    try {
        auto digest = copyAll(original.get(), target.get(), copy);
        if (!heldTheCopiedContent(original.get(), *opened, digest, source))
            throw VeltrinError(FailureKind::refusal, Refusals::sourceChanged);
        return digest;
    } catch (...) {
        unlink(copy.c_str());
        throw;
    }
}

void secureWorkingCopy(const std::filesystem::path& copy) {
    FileDescriptor file(open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // The order matters: `status` is read only once fstat has filled it, and the mode is changed
    // only on a file that passed the other tests. A second hard link would leave the content
    // reachable under another name.
    bool secured = file.get() >= 0 && fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
                   status.st_nlink == 1 && status.st_uid == geteuid() &&
                   fchmod(file.get(), 0600) == 0;
    if (!secured)
        throw VeltrinError(FailureKind::internal, "Could not prepare the private working copy.");
}

}  // namespace veltrin
