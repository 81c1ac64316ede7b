#pragma once

#include <filesystem>
#include <string>

#include "VeltrinPlatform/files/SourceFacts.h"

namespace veltrin {

// Copies the original into the private working copy `copy`, created exclusively with mode
// 0600, and answers the SHA-256 of the bytes copied. The original is opened without following
// links and must still be the file `before` describes, so the file checked is the file copied;
// the copy must be of one state of its content: a file whose identity moved while it was copied
// (given new permissions, say) is read again, and its content must still be the copy's. What
// happens to its name meanwhile is no matter: the copy is of the file that was opened. Throws
// Refusals::unreadableSource when we may not read it, Refusals::sourceChanged when it is gone
// or another file took its place before it was opened, or its content changed while it was
// copied, SystemError otherwise; a partial copy is removed.
std::string makeWorkingCopy(const std::filesystem::path& source, const SourceFacts& before,
                            const std::filesystem::path& copy);

// Makes sure the working copy is a plain file of ours, with one link and mode 0600. Throws
// "Could not prepare the private working copy." otherwise.
void secureWorkingCopy(const std::filesystem::path& copy);

}  // namespace veltrin
