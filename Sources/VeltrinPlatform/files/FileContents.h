#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrin {

// The whole content of a file, or nothing when it cannot be opened or read.
std::optional<std::string> contentsOf(const std::filesystem::path& path);

// The whole content of a file; throws SystemError when it cannot be opened or read.
std::string requiredContentsOf(const std::filesystem::path& path);

// Writes `bytes` to `path`, a file of ours created with mode 0600 or else emptied first (added
// to its end when `appending`), never through a symbolic link. Throws SystemError.
void writeContents(const std::filesystem::path& path, std::string_view bytes,
                   bool appending = false);

// Whether a read opens a symbolic link in the last place of a path as the file it names.
enum class FinalLink { refused, followed };

// The content of a regular file of at most `limit` bytes, read from the one descriptor it was
// measured through and opened without waiting on a pipe; a symbolic link in the last place is
// no regular file unless `link` says to follow it. Nothing when it is larger or no regular
// file; throws SystemError when it cannot be opened or read.
std::optional<std::string> boundedContentsOf(const std::filesystem::path& path, std::int64_t limit,
                                             FinalLink link = FinalLink::refused);

}  // namespace veltrin
