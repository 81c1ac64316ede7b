#pragma once

#include <filesystem>

namespace veltrin {

// Removes a scratch file the job no longer needs. Losing a temporary file harms nothing, so a
// failed removal is ignored and never fails the job.
void removeQuietly(const std::filesystem::path& file);

}  // namespace veltrin
