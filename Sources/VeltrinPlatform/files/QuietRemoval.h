#pragma once

#include <filesystem>
#include <string_view>

namespace veltrin {

// Removes a scratch file the job no longer needs. Losing a temporary file harms nothing, so a
// failed removal is ignored and never fails the job.
void removeQuietly(const std::filesystem::path& file);

// Removes, quietly, every file directly in `folder` whose name begins with `prefix`.
void removeStartingWith(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace veltrin
