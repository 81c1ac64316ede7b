#pragma once

#include <filesystem>
#include <optional>

#include "VeltrinCore/domain/SourceIdentity.h"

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
    // Whether the file at `source` is still the one `before` describes, with the same content.
    // A file that can no longer be read (deleted, or behind a folder now closed) is not.
    static bool stillAt(const std::filesystem::path& source, const SourceIdentity& before);
};

}  // namespace veltrin
