#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace veltrin::LaunchNames {

// How long a launch waits for the names of its files to be resolved.
inline constexpr std::chrono::milliseconds bound{1500};

// The names of the files a launch was given, in their order: each in its one spelling
// (canonicalName), resolved on a thread of its own. When that has not answered within `wait` (a
// name on a disk or network share that stopped answering), every name is taken as written, made
// absolute and free of "." and "..", so that the window opens and a later launch hands its files
// over all the same; the thread left waiting counts as a stranded call (ProcessEnd).
std::vector<std::filesystem::path> of(const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds wait = bound);

}  // namespace veltrin::LaunchNames
