#include "VeltrinCore/base/DecimalText.h"

#include <charconv>
#include <cmath>

namespace veltrin {

std::optional<double> parseWholeDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

double shorterOf(std::optional<std::string_view> environmentValue, double limit) {
    if (!environmentValue)
        return limit;
    auto value = parseWholeDecimal(*environmentValue);
    if (!value || std::isnan(*value) || *value >= limit)
        return limit;
    return *value;
}

std::string generalDecimalText(double value) {
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::string fixedDecimalText(double value, int decimals) {
    // A fixed text of the largest doubles runs to 309 digits before the point.
    char buffer[400];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace veltrin
