#pragma once

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "VeltrinCore/base/FileSystem.h"
#include "VeltrinCore/base/UUID.h"

// Saving a finished copy into a folder under a name derived from the original's, without ever
// replacing a file: every name is claimed with an exclusive file-system operation and a clash
// moves on to the next numbered name.
namespace veltrin::Publication {

enum class Naming {
    besideOriginal,  // "holiday-veltrin.webp", for a copy next to its original
    originalName,    // "holiday.webp"
};

// Longest name, in bytes of UTF-8, counted both as written and in canonical decomposition.
inline constexpr std::size_t nameByteLimit = 255;
inline constexpr int namesTried = 10'000;
inline constexpr mode_t copiedFileMode = 0644;

// The name of a copy of `sourceName` (a name or a path) with the extension
// `artifactExtension` (without the dot; empty for none) at `attempt` (0 for the first):
// stem, "-veltrin" when beside the original, "-<attempt>" after the first, then the
// extension. A name too long is shortened at a character (grapheme cluster) boundary; when
// not one character fits, the stem becomes "copy".
std::string copyName(std::string_view sourceName, std::string_view artifactExtension, int attempt,
                     Naming naming);

// Copies `artifact` into `folder` under the first free name for `sourceName` and returns the
// new file's path. Stages the bytes in a hidden file of the folder first, so no partial copy
// ever stands under a final name, and removes that staging file on every path; `staging` names
// that file, so it must be new (randomUUID() in the platform). Throws VeltrinError with the
// disk-full, permission, general or every-name-taken sentence.
std::filesystem::path save(const std::filesystem::path& artifact, std::string_view sourceName,
                           const std::filesystem::path& folder, Naming naming,
                           FileSystem& fileSystem, const UUID& staging);

// The save sentence an error means: disk full, not allowed, or any other failure, read from
// the error's chain of causes.
std::string saveSentence(std::exception_ptr error);
// ENOSPC and EDQUOT: disk full; EACCES, EPERM and EROFS: not allowed; others: general.
std::string saveSentence(int errnoValue);

}  // namespace veltrin::Publication
