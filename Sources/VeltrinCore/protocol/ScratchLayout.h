#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "VeltrinCore/domain/WorkItem.h"

// The folder of each work item under the scratch root and what a finished folder keeps. The
// platform's ScratchFolders tidies and measures the folders themselves.
namespace veltrin::ScratchLayout {

// The root's folder of drag-out copies, "drag".
inline constexpr const char* dragFolderName = "drag";

// What the worker's own memory watcher leaves in the scratch folder just before it ends the
// worker's group, "memory-stopped", so the application gives the memory sentence however the
// stop was noticed.
inline constexpr const char* memoryStopName = "memory-stopped";

// The names a finished scratch folder keeps besides the copy.
const std::set<std::string>& kept();

// Whether `artifact` is a bare "result.*" name: no folder part, so the file it names cannot lie
// outside the scratch folder.
bool isResultName(const std::string& artifact);

// The worker's private working copy of `input` in a scratch folder: "source-copy." followed by
// the input's extension as written, nothing after the dot when it has none. It holds what was
// compressed, and stays beside a ready copy until the folder goes.
std::string workingCopyName(std::string_view input);

// "<root>/<UUID>" for a job's own run, "<root>/<UUID>.<alternative>" for an alternative.
std::filesystem::path directory(const std::filesystem::path& root, const WorkItem& item);

}  // namespace veltrin::ScratchLayout
