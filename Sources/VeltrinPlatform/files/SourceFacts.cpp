/*
 * Turns lstat and fstat results into facts, looks and digests of a source. One translation serves
 * both calls, so a file seen by name and by descriptor yields comparable identities. A content
 * reading looks by name, opens the file, and takes its identity before and after the digest; a
 * difference leads to a fresh look and a fresh open.
 */
#include "VeltrinPlatform/files/SourceFacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/FileDescriptor.h"
#include "VeltrinPlatform/files/FileDigest.h"

namespace veltrin {

namespace {

using Kind = SourceLook::Kind;

FileTime fileTime(const timespec& time) {
    return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int64_t>(time.tv_nsec)};
}

SourceFacts factsOf(const struct stat& status) {
    SourceFacts facts;
    facts.isRegularFile = S_ISREG(status.st_mode);
    facts.isDirectory = S_ISDIR(status.st_mode);
    facts.isSymbolicLink = S_ISLNK(status.st_mode);
    facts.identity.device = static_cast<std::uint64_t>(status.st_dev);
    facts.identity.inode = static_cast<std::uint64_t>(status.st_ino);
    // Size counts for regular files only, so a folder's or a link's st_size stays out of the
    // identity.
    facts.identity.bytes = facts.isRegularFile ? static_cast<std::int64_t>(status.st_size) : 0;
    facts.identity.modified = fileTime(status.st_mtim);
    facts.identity.changed = fileTime(status.st_ctim);
    return facts;
}

}  // namespace

SourceFacts SourceFacts::of(const std::filesystem::path& source) {
    struct stat status {};
    if (lstat(source.c_str(), &status) != 0)
        throw SystemError(errno, "Could not read", source);
    return factsOf(status);
}

std::optional<SourceFacts> SourceFacts::ofOpen(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0)
        return std::nullopt;
    return factsOf(status);
}

SourceLook SourceFacts::look(const std::filesystem::path& source) {
    struct stat status {};
    // ENOTDIR means an earlier part of the path is no folder, so nothing can lie there: absent,
    // like ENOENT. EACCES, for one, becomes unreadable.
    if (lstat(source.c_str(), &status) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? Kind::absent : Kind::unreadable, {}, {}};
    const auto facts = factsOf(status);
    if (!facts.isRegularFile)
        return {Kind::notAFile, {}, {}};
    return {Kind::file, facts.identity, std::nullopt};
}

std::optional<SourceLook> SourceFacts::contentOfOpen(int descriptor,
                                                     const std::filesystem::path& name) {
    const auto before = ofOpen(descriptor);
    if (!before || !before->isRegularFile)
        return std::nullopt;
    // The digest reads on from the descriptor's position, so one already read from would otherwise
    // be digested only in part.
    if (lseek(descriptor, 0, SEEK_SET) != 0)
        throw SystemError(errno, "Could not read", name);
    auto digest = descriptorSHA256Hex(descriptor, name);
    const auto after = ofOpen(descriptor);
    if (!after || after->identity != before->identity)
        return std::nullopt;
    return SourceLook{Kind::file, after->identity, std::move(digest)};
}

SourceLook SourceFacts::content(const std::filesystem::path& source) {
    auto found = look(source);
    for (int attempt = 0; attempt < contentAttempts && found.kind == Kind::file; ++attempt) {
        // Not blocking on a pipe put in its place since: a regular file ignores the flag.
        FileDescriptor file(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // If a link took the file's place, O_NOFOLLOW fails the open and the new look reports
        // notAFile. A file still there that will not open is unreadable.
        if (!file.isOpen()) {
            const auto now = look(source);
            return now.kind == Kind::file ? SourceLook{Kind::unreadable, {}, {}} : now;
        }
        try {
            if (auto read = contentOfOpen(file.get(), source))
                return *read;
        } catch (const SystemError&) {
            return {Kind::unreadable, {}, {}};
        }
        found = look(source);
    }
    // A file that moved in all three attempts keeps its kind and latest identity but has no
    // digest; a path that stopped being a file reports what it is now.
    return found;
}

}  // namespace veltrin
