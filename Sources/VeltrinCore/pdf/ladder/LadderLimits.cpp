#include "VeltrinCore/pdf/ladder/LadderLimits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace veltrin::LadderLimits {

double shorter(std::optional<std::string_view> value, double limit) {
    if (!value || value->empty() || std::isspace(static_cast<unsigned char>(value->front())))
        return limit;
    // strtod is used for its full grammar ("1e1", "inf"); the C locale is the worker's.
    const std::string text(*value);
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || std::isnan(number))
        return limit;
    return std::min(number, limit);
}

std::int64_t scratchCap(std::optional<std::string_view> value) {
    if (!value)
        return scratchCeiling;
    auto text = *value;
    if (!text.empty() && text.front() == '+' && text.size() > 1 && text[1] != '-')
        text.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size())
        return scratchCeiling;
    return std::min(number, scratchCeiling);
}

double tenths(double seconds) {
    return std::round(seconds * 10) / 10;
}

}  // namespace veltrin::LadderLimits
