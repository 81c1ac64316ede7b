#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace veltrin {

// What the job reads of the original before it copies it.
struct SourceFacts {
    bool isRegularFile = false;
    bool isDirectory = false;
    bool isSymbolicLink = false;
    std::int64_t bytes = 0;
    timespec modified{};
    timespec changed{};  // the inode's change time, which no one can set back
    dev_t device = 0;
    ino_t inode = 0;

    // The original as it is now, without following a symbolic link. Throws SystemError.
    static SourceFacts of(const std::filesystem::path& source);
    // Whether it is still the same file with the same content: size, modification time, the
    // inode's change time and the file's identity (device and inode) all agree. A rewrite of
    // the same size whose modification time was set back still moves the change time, and a
    // file put in its place has another inode.
    bool sameContentAs(const SourceFacts& other) const;
};

// Copies the original into the private working copy `copy`, created exclusively with mode
// 0600. The original is opened without following links and must still be the file `before`
// describes, so the file checked is the file copied. Throws Refusals::unreadableSource when we
// may not read it, Refusals::sourceChanged when another file took its place, SystemError
// otherwise; a partial copy is removed.
void makeWorkingCopy(const std::filesystem::path& source, const SourceFacts& before,
                     const std::filesystem::path& copy);

// Makes sure the working copy is a plain file of ours, with one link and mode 0600. Throws
// "Could not prepare the private working copy." otherwise.
void secureWorkingCopy(const std::filesystem::path& copy);

}  // namespace veltrin
