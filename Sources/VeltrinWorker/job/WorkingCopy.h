#pragma once

#include <filesystem>

#include "VeltrinPlatform/files/SourceFacts.h"

namespace veltrin {

// Copies the original into the private working copy `copy`, created exclusively with mode
// 0600. The original is opened without following links and must still be the file `before`
// describes, so the file checked is the file copied. Throws Refusals::unreadableSource when we
// may not read it, Refusals::sourceChanged when it is gone or another file took its place,
// SystemError otherwise; a partial copy is removed.
void makeWorkingCopy(const std::filesystem::path& source, const SourceFacts& before,
                     const std::filesystem::path& copy);

// Makes sure the working copy is a plain file of ours, with one link and mode 0600. Throws
// "Could not prepare the private working copy." otherwise.
void secureWorkingCopy(const std::filesystem::path& copy);

}  // namespace veltrin
