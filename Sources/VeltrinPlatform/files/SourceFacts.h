#pragma once

#include <filesystem>
#include <optional>

#include "VeltrinCore/domain/SourceCheck.h"

namespace veltrin {

// What a job reads of the user's original before it works on it, without following a link.
// The one reading both the worker and the application compare a source by.
struct SourceFacts {
    bool isRegularFile = false;
    bool isDirectory = false;
    bool isSymbolicLink = false;
    SourceIdentity identity;

    // The original as it is now. Throws SystemError when it cannot be read.
    static SourceFacts of(const std::filesystem::path& source);
    // The file open as `descriptor` as it is now; nothing when it cannot be read.
    static std::optional<SourceFacts> ofOpen(int descriptor);
    // What is at `source` now, without following a link and without reading it: no digest.
    // Gone, or behind a folder that is gone, is absent; a place that cannot be looked at
    // (behind a folder this user may not enter, a loop of links) is unreadable.
    static SourceLook look(const std::filesystem::path& source);
    // The same with the digest of a regular file's whole content, read through one descriptor
    // while the file holds still: a file whose identity moves while it is read is read again,
    // up to `contentAttempts` times, and then keeps no digest. A file that cannot be opened or
    // read is unreadable. Blocks for as long as reading the file takes (seconds for a large
    // video): never on a thread that must stay responsive.
    static SourceLook content(const std::filesystem::path& source);
    static constexpr int contentAttempts = 3;
    // The digest of the whole content of the regular file open as `descriptor` from its
    // start, and the file's identity, when it held still while read; nothing for a file that
    // moved meanwhile or is no regular file. Throws SystemError naming `name` when it cannot be
    // read.
    static std::optional<SourceLook> contentOfOpen(int descriptor,
                                                   const std::filesystem::path& name);
};

}  // namespace veltrin
