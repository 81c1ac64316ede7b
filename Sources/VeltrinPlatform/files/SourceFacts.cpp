#include "VeltrinPlatform/files/SourceFacts.h"

#include <sys/stat.h>

#include <cerrno>

#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

namespace {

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

bool SourceFacts::stillAt(const std::filesystem::path& source, const SourceIdentity& before) {
    try {
        return of(source).identity == before;
    } catch (const SystemError&) {
        return false;
    }
}

}  // namespace veltrin
