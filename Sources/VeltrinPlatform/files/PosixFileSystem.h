#pragma once

#include "VeltrinCore/base/FileSystem.h"

namespace veltrin {

// The system's own file system through POSIX calls. It holds no state: one shared instance
// serves every caller on any thread and lives as long as the program.
FileSystem& realFileSystem();

}  // namespace veltrin
