#pragma once

#include <filesystem>
#include <optional>

// The progress file in a work item's scratch folder, through which a running worker tells the
// application how far it is.
namespace veltrin::ProgressFile {

// The fraction in the scratch folder's progress file, or nothing for a missing, garbled or
// out-of-range file.
std::optional<double> read(const std::filesystem::path& scratch);
// Replaces the scratch folder's progress file atomically; a failed write is ignored.
void write(const std::filesystem::path& scratch, double fraction);

}  // namespace veltrin::ProgressFile
