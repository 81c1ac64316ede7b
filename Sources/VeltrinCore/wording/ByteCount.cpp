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

// The unit a count of at least 1,000 bytes is written in: the first in which it rounds to less
// than 1,000, the largest otherwise.
const Unit& unitOf(std::uint64_t bytes) {
    for (const auto& unit : units) {
        const double value = static_cast<double>(bytes) / unit.bytes;
        const double scale = std::pow(10.0, unit.decimals);
        if (std::round(value * scale) / scale < 1000)
            return unit;
    }
    return units.back();
}

std::string inUnit(std::uint64_t bytes, const Unit& unit, int decimals) {
    return decimal(static_cast<double>(bytes) / unit.bytes, decimals) + " " + unit.name;
}

std::string positive(std::uint64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const auto& unit = unitOf(bytes);
    return inUnit(bytes, unit, unit.decimals);
}

}  // namespace

std::string fileStyleBytes(std::int64_t bytes) {
    if (bytes == 0)
        return "Zero KB";
    if (bytes < 0)
        return '-' + positive(0 - static_cast<std::uint64_t>(bytes));
    return positive(static_cast<std::uint64_t>(bytes));
}

std::pair<std::string, std::string> fileStyleBytesApart(std::int64_t first, std::int64_t second) {
    std::pair written{fileStyleBytes(first), fileStyleBytes(second)};
    if (first == second || first < 1000 || second < 1000 || written.first != written.second)
        return written;
    const auto& unit = unitOf(static_cast<std::uint64_t>(first));
    // At as many decimals as the unit has digits, each byte shows.
    const int exact = static_cast<int>(std::lround(std::log10(unit.bytes)));
    for (int decimals = unit.decimals + 1; decimals <= exact; ++decimals) {
        written = {inUnit(static_cast<std::uint64_t>(first), unit, decimals),
                   inUnit(static_cast<std::uint64_t>(second), unit, decimals)};
        if (written.first != written.second)
            break;
    }
    return written;
}

}  // namespace veltrin
