#pragma once

#include <optional>
#include <string_view>

namespace veltrin {

// The number a whole text spells in decimal (an optional sign, digits, a fraction, an exponent,
// "inf" or "nan"), read the same in every locale. Leading or trailing blanks, or any other
// character, give nothing.
std::optional<double> parseWholeDecimal(std::string_view text);

// The limit, or a smaller value that an environment variable's text spells. Absent,
// unreadable, not-a-number or larger values leave the limit: such a variable can only lower it.
double shorterOf(std::optional<std::string_view> environmentValue, double limit);

}  // namespace veltrin
