#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace veltrin {

// The whole content of a file, or nothing when it cannot be opened or read.
std::optional<std::string> contentsOf(const std::filesystem::path& path);

// The whole content of a file; throws SystemError when it cannot be opened or read.
std::string requiredContentsOf(const std::filesystem::path& path);

}  // namespace veltrin
