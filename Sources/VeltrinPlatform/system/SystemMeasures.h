#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace veltrin {

// Size in bytes of the file at `path`, read afresh from the file system. Only a regular file
// has a size: a folder or a symbolic link gives 0. Throws SystemError when the file cannot be
// inspected (missing, access refused).
std::int64_t fileSize(const std::filesystem::path& path);

// Sum of the resident memory of every process in the process group `group`, from /proc;
// processes that vanish or cannot be read are skipped, and an empty group gives 0.
std::uint64_t groupResidentBytes(pid_t group);

}  // namespace veltrin
