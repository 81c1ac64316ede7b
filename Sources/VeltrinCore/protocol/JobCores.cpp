/*
 * Works out how many cores a job may keep busy and hands that number to a worker through one
 * environment entry. A setting can lower a count but not raise it, and no count falls below 1.
 */
#include "VeltrinCore/protocol/JobCores.h"

#include <algorithm>
#include <charconv>

namespace veltrin::JobCores {

std::optional<int> parsedSetting(std::string_view setting) {
    int value = 0;
    const auto* end = setting.data() + setting.size();
    auto [stop, error] = std::from_chars(setting.data(), end, value);
    // Text left over after the digits ("4x") fails the `stop != end` test; an empty text, a
    // leading "+" or a number too large for int sets `error`.
    if (error != std::errc() || stop != end || value < 1)
        return std::nullopt;
    return value;
}

int fromSetting(int processors, std::optional<int> setting) {
    const int usable = std::max(1, processors);
    return setting ? std::min(usable, *setting) : usable;
}

int perLane(int processors, int lanes) {
    return std::max(1, std::max(1, processors) / std::max(1, lanes));
}

std::vector<std::string> withCores(const std::vector<std::string>& inherited, int cores) {
    const std::string prefix = std::string(environmentKey) + "=";
    std::vector<std::string> environment;
    int given = std::max(1, cores);
    // Entries of the variable are taken out and folded into one: with `cores` 8 and inherited
    // values 4 and 6, the single entry appended after the loop says 4.
    for (const auto& entry : inherited) {
        if (entry.starts_with(prefix))
            given =
                fromSetting(given, parsedSetting(std::string_view(entry).substr(prefix.size())));
        else
            environment.push_back(entry);
    }
    environment.push_back(prefix + std::to_string(given));
    return environment;
}

}  // namespace veltrin::JobCores
