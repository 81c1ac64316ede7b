#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrin {

// The number a whole text spells in decimal (an optional sign, digits, a fraction, an exponent,
// "inf" or "nan"), read the same in every locale. Leading or trailing blanks, or any other
// character, give nothing.
std::optional<double> parseWholeDecimal(std::string_view text);

// The one reading of a setting in seconds that may only lower a time limit (the worker's
// VELTRIN_*_SECONDS, VELTRIN_TIME_BUDGET and the PDF ladder's time limits): a finite decimal
// number in fixed notation read whole, with an optional minus sign ("20", "2.5", ".5", "0",
// "-1"); 0 or less puts the limit at once. A plus sign, an exponent, "inf", "nan", blanks or any
// other character give nothing, as an unset variable does.
std::optional<double> limitSeconds(std::string_view text);
// The limit, or the setting's seconds when they are smaller: a setting only ever lowers it.
double shorterOf(std::optional<double> seconds, double limit);

// A base-10 whole number read whole, with an optional sign ("+5000", "-3"); nothing for
// anything else, a fraction or an exponent included.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);

// The value as printf's "%g" writes it in the C locale, whatever locale the program has set.
std::string generalDecimalText(double value);
// The value as printf's "%.Nf" writes it (N = `decimals`) in the C locale.
std::string fixedDecimalText(double value, int decimals);

}  // namespace veltrin
