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

}  // namespace veltrin
