/*
 * Writes and reads back a one-number progress text, and scales the share done of one encoder pass
 * to the whole job and to a percentage.
 */
#include "VeltrinCore/video/VideoProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "VeltrinCore/base/DecimalText.h"

namespace veltrin::VideoProgress {

std::string text(double fraction) {
    // NaN is caught first because std::clamp would let it through to std::lround.
    double clamped = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    // Three decimals, always with a dot: the file is read by another process in any locale.
    long thousandths = std::lround(clamped * 1000);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%ld.%03ld\n", thousandths / 1000, thousandths % 1000);
    return buffer;
}

std::optional<double> parse(std::string_view content) {
    const char* blanks = " \t\r\n\v\f";
    auto first = content.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::nullopt;
    auto value =
        parseWholeDecimal(content.substr(first, content.find_last_not_of(blanks) - first + 1));
    // The negated range check makes NaN fail as well.
    if (!value || !(*value >= 0 && *value <= 1))
        return std::nullopt;
    return value;
}

double overall(const std::string& mode, long pass, double fraction) {
    if (mode == "crf")
        return fraction * 0.95;
    // The passes cover 0 to 0.45 and 0.45 to 0.95, so half of pass 2 gives 0.45 + 0.25 = 0.70.
    return pass == 1 ? fraction * 0.45 : 0.45 + fraction * 0.5;
}

std::optional<std::string> percent(std::optional<double> fraction) {
    if (!fraction)
        return std::nullopt;
    // The cast below cuts off, so 0.458 gives "45%".
    double value = std::min(*fraction * 100, 99.0);
    if (std::isnan(value) || value < 0)
        value = 0;
    return std::to_string(static_cast<long>(value)) + "%";
}

}  // namespace veltrin::VideoProgress
