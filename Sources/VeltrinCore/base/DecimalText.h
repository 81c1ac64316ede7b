#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrin {

// The number a whole text spells in decimal (an optional sign, digits, a fraction, an exponent,
// "inf" or "nan"), read the same in every locale. Leading or trailing blanks, or any other
// character, give nothing.
std::optional<double> parseWholeDecimal(std::string_view text);

// The limit, or a smaller value that an environment variable's text spells. Absent,
// unreadable, not-a-number or larger values leave the limit: such a variable can only lower it.
double shorterOf(std::optional<std::string_view> environmentValue, double limit);

// The value as printf's "%g" writes it in the C locale, whatever locale the program has set.
std::string generalDecimalText(double value);
// The value as printf's "%.Nf" writes it (N = `decimals`) in the C locale.
std::string fixedDecimalText(double value, int decimals);

}  // namespace veltrin
