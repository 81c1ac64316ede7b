#pragma once

#include <optional>
#include <string>
#include <string_view>

// The progress file through which a running worker tells the application how far it is.
namespace veltrin::VideoProgress {

// The file's whole content: the fraction clamped to 0...1 (NaN counts as 0) as "%.3f\n".
std::string text(double fraction);
// The fraction a progress file's content holds, or nothing for garbled or out-of-range content.
// The platform's ProgressFile reads and writes the file in a scratch folder.
std::optional<double> parse(std::string_view content);
// The overall fraction of a video job from the share done of its current encoder pass.
double overall(const std::string& mode, long pass, double fraction);
// "N%" with N the whole percentage, at most 99; nothing for no fraction.
std::optional<std::string> percent(std::optional<double> fraction);

}  // namespace veltrin::VideoProgress
