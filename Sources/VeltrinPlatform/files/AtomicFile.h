#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace veltrin {

// Writes `bytes` to a new temporary file beside `path` and renames it over `path`, so a reader
// sees either the old content or the whole new one. On failure the temporary file is removed
// and SystemError is thrown.
void writeAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

}  // namespace veltrin
