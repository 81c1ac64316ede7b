#pragma once

#include "VeltrinCore/base/FileSystem.h"

namespace veltrin {

// The system's own file system through POSIX calls. It holds no state: one shared instance
// serves every caller on any thread and lives as long as the program.
FileSystem& realFileSystem();

// Whether the file system holding `path` is mounted read-only (statvfs's ST_RDONLY); false
// when it cannot be asked.
bool isOnReadOnlyFileSystem(const std::filesystem::path& path);

}  // namespace veltrin
