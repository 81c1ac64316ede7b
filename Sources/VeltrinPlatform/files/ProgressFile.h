#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The progress file in a work item's scratch folder, through which a running worker tells the
// application how far it is.
namespace veltrin::ProgressFile {

// The largest progress file read: a fraction takes a few bytes.
inline constexpr std::int64_t largestFileBytes = 64;

// The fraction in the scratch folder's progress file, or nothing for a missing, garbled or
// out-of-range file, one over largestFileBytes and anything but a regular file (a link or a
// pipe in its place is never followed or waited on): the application reads it on its main
// thread.
std::optional<double> read(const std::filesystem::path& scratch);
// Replaces the scratch folder's progress file atomically; a failed write is ignored.
void write(const std::filesystem::path& scratch, double fraction);

}  // namespace veltrin::ProgressFile
