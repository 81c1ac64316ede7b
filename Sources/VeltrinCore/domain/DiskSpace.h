#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>

#include "VeltrinCore/base/FileSystem.h"

// Free space on a volume, and whether an error means that a disk ran out of it.
namespace veltrin::DiskSpace {

// A volume with less free space than this (32 MiB) counts as nearly full.
inline constexpr std::int64_t fullBelowBytes = 33'554'432;

// Bytes available to the user on the volume holding `path`; nothing when it cannot be asked.
std::optional<std::int64_t> available(const std::filesystem::path& path, FileSystem& fileSystem);
// False when the free space is unknown.
bool isNearlyFull(const std::filesystem::path& path, FileSystem& fileSystem);
// ENOSPC or EDQUOT.
bool isOutOfSpace(int errnoValue);
// Whether the error, or one of the first eight links of its chain of causes, is out of space.
bool isOutOfSpace(std::exception_ptr error);

}  // namespace veltrin::DiskSpace
