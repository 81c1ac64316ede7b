#include "VeltrinCore/wording/ByteCount.h"

#include <array>
#include <charconv>
#include <cmath>

namespace veltrin {

namespace {

struct Unit {
    const char* name;
    double bytes;
    int decimals;
};

constexpr std::array<Unit, 5> units{
    {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}}};

// `value` rounded half away from zero to `decimals` places, without trailing zeros, with a
// full stop whatever the locale.
std::string decimal(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    char text[64];
    auto last =
        std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, decimals).ptr;
    std::string written(text, last);
    if (written.find('.') != std::string::npos) {
        written.erase(written.find_last_not_of('0') + 1);
        if (written.back() == '.')
            written.pop_back();
    }
    return written;
}

std::string positive(std::uint64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto& unit = units[i];
        const double value = static_cast<double>(bytes) / unit.bytes;
        const double scale = std::pow(10.0, unit.decimals);
        if (std::round(value * scale) / scale < 1000 || i + 1 == units.size())
            return decimal(value, unit.decimals) + " " + unit.name;
    }
    return {};
}

}  // namespace

std::string fileStyleBytes(std::int64_t bytes) {
    if (bytes == 0)
        return "Zero KB";
    if (bytes < 0)
        return '-' + positive(0 - static_cast<std::uint64_t>(bytes));
    return positive(static_cast<std::uint64_t>(bytes));
}

}  // namespace veltrin
