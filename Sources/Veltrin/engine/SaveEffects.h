#pragma once

#include <filesystem>

#include "VeltrinCore/queue/SaveSession.h"

// What saving a copy does to the real file system. Safe on any thread: the engine calls each
// off the main thread, as an original's folder may be a share that stops answering.
namespace veltrin::SaveEffects {

// Writability by access(2) for this user, the temporary-folder rule of EngineSettings, the
// same-folder test below and Publication::save on the system's file system.
SaveSession::Effects standard();
// Whether this user may make files in `folder` (access(2)).
bool isWritable(const std::filesystem::path& folder);
// Whether two folders are one: the same path with links resolved, or else the same device and
// inode. Any folder that cannot be read is another folder.
bool isSameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace veltrin::SaveEffects
