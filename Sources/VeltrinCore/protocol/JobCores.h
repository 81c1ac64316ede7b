#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrin::JobCores {

// The variable through which the application gives each worker its share of the processors, and
// through which anyone may give a worker fewer. Like every limit it may only lower.
inline constexpr std::string_view environmentKey = "VELTRIN_CORES";

// The whole number of at least 1 that a setting of the variable spells; nothing otherwise.
std::optional<int> parsedSetting(std::string_view setting);
// The cores a job may keep busy: the processors it may run on (at least 1), or fewer when the
// setting is smaller.
int fromSetting(int processors, std::optional<int> setting);

// What each of `lanes` lanes running at once may use of `processors`: an even share, at least 1.
int perLane(int processors, int lanes);

// A worker's environment: `inherited` ("NAME=value" entries) with the cores variable set to
// `cores`, or to the smaller value an inherited entry already gave, every other entry as it was.
std::vector<std::string> withCores(const std::vector<std::string>& inherited, int cores);

}  // namespace veltrin::JobCores
