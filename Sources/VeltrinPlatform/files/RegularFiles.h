#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace veltrin {

// Why a file given by name is not taken: ConsoleReport::missing when the path names nothing (a
// link to nothing too), ConsoleReport::notAFile when it names no regular file; nothing for a
// regular file. Every way files come into the application keeps only regular files: a folder, a
// pipe, a socket or a device is dropped before anything opens it.
std::optional<std::string_view> whyNotTaken(const std::filesystem::path& file);

}  // namespace veltrin
