#pragma once

#include <filesystem>
#include <string_view>

#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/domain/Candidate.h"

// The copies a user drags out of a row into the file manager or another application: each a
// named copy of a finished candidate, alone in a fresh folder under root/"drag"/<job UUID>/.
// They count toward the scratch budget (ScratchFolders::heldBytes) and go when their job is
// discarded or cleared. Main thread, but for isDragCopy, which asks the file's own file system
// and so runs off the main thread.
namespace veltrin::DragCopy {

// root/"drag".
std::filesystem::path folder(const std::filesystem::path& root);
// Copies the candidate's produced file to root/"drag"/<job>/<new UUID>/<name>, where the name
// is the one a copy saved beside the original gets ("Holiday-veltrin.jpg"), and returns it.
// Folders are made with mode 0700. Throws SystemError when a folder cannot be made or the
// file cannot be copied; no partial copy or new folder is left then.
std::filesystem::path make(const Candidate& candidate, std::string_view sourceName,
                           const std::filesystem::path& root, const UUID& job);
// Removes every drag-out copy of a job; a failure leaves less removed.
void discard(const std::filesystem::path& root, const UUID& job);
// Whether the file lies inside root/"drag", links resolved on both sides ("root/dragged/x"
// does not). Any thread.
bool isDragCopy(const std::filesystem::path& file, const std::filesystem::path& root);

}  // namespace veltrin::DragCopy
