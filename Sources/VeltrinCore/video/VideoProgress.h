#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The progress file through which a running worker tells the application how far it is.
namespace veltrin::VideoProgress {

// The file's whole content: the fraction clamped to 0...1 (NaN counts as 0) as "%.3f\n".
std::string text(double fraction);
// The fraction in the scratch folder's progress file, or nothing for a missing, garbled or
// out-of-range file.
std::optional<double> read(const std::filesystem::path& scratch);
// Replaces the scratch folder's progress file atomically; a failed write is ignored.
void write(const std::filesystem::path& scratch, double fraction);
// The overall fraction of a video job from the share done of its current encoder pass.
double overall(const std::string& mode, long pass, double fraction);
// "N%" with N the whole percentage, at most 99; nothing for no fraction.
std::optional<std::string> percent(std::optional<double> fraction);

}  // namespace veltrin::VideoProgress
