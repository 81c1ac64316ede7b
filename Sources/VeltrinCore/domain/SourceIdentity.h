#pragma once

#include <cstdint>

namespace veltrin {

// A moment as the file system keeps it.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    bool operator==(const FileTime&) const = default;
};

// Which file an original is, and in what state, as one reading of it found it. Two equal
// readings are of the same file with the same content: a file put in its place has another
// device or inode, and a rewrite moves the inode's change time, which no one can set back, even
// when it keeps the size and sets the modification time back. Two unequal readings may still
// hold the same content (a file moved away and back, or given new permissions): only reading
// it tells (SourceCheck).
struct SourceIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t bytes = 0;  // 0 for anything but a regular file
    FileTime modified;
    FileTime changed;  // the inode's change time

    bool operator==(const SourceIdentity&) const = default;
};

}  // namespace veltrin
