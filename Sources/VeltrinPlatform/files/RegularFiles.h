#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrin {

// The paths among `files` that name a regular file now (through a link too), in their order.
// Every way files come into the application keeps only these: a folder, a pipe, a socket or a
// device is dropped before anything opens it.
std::vector<std::filesystem::path> regularFiles(const std::vector<std::filesystem::path>& files);

// Why a file given by name is not taken: ConsoleReport::missing when the path names nothing (a
// link to nothing too), ConsoleReport::notAFile when it names no regular file; nothing for a
// regular file.
std::optional<std::string_view> whyNotTaken(const std::filesystem::path& file);

}  // namespace veltrin
