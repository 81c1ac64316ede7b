#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "VeltrinCore/queue/ParallelRules.h"

// What the queue engine reads once from its application folder and environment.
namespace veltrin::EngineSettings {

// The rules in `resources`/parallel-rules.json when that file exists, even an invalid one
// (then serial); only without it the file named by VELTRIN_PARALLEL_RULES in `environment`;
// otherwise, or when that cannot be read, the serial rules.
ParallelRules parallelRules(const std::filesystem::path& resources,
                            const std::map<std::string, std::string>& environment);
// The engine's lane count for these rules on this machine's installed memory.
int laneCount(const ParallelRules& rules);
// <root>/Resources/ of the running application <root>/Veltrin (from /proc/self/exe).
std::filesystem::path resourcesFolder();
// Whether a folder is one the system empties by itself, with its links resolved, against
// this user's home, temporary folder ($TMPDIR, else /tmp) and user id.
bool isTemporaryFolder(const std::filesystem::path& folder);

}  // namespace veltrin::EngineSettings
