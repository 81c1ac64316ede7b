#pragma once

#include <string>
#include <string_view>
#include <vector>

// How the parts of one row or status sentence are joined and taken apart: " · " with a middle
// dot (U+00B7) between spaces.
namespace veltrin::RowText {

inline constexpr std::string_view separator = " · ";

std::string joined(const std::vector<std::string>& parts);
// The pieces between separators, as written (not trimmed); one piece for a text without one.
std::vector<std::string> split(std::string_view text);
// The text with every separator replaced by `with`.
std::string replacingSeparators(std::string_view text, std::string_view with);

}  // namespace veltrin::RowText
