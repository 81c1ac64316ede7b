#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "VeltrinCore/domain/WorkItem.h"

// The folder of each work item under the scratch root and what a finished folder keeps. The
// platform's ScratchFolders tidies and measures the folders themselves.
namespace veltrin::ScratchLayout {

// The root's folder of drag-out copies, "drag".
inline constexpr const char* dragFolderName = "drag";

// The names a finished scratch folder keeps besides the copy.
const std::set<std::string>& kept();

// Whether `artifact` is a bare "result.*" name: no folder part, so the file it names cannot lie
// outside the scratch folder.
bool isResultName(const std::string& artifact);

// "<root>/<UUID>" for a job's own run, "<root>/<UUID>.<alternative>" for an alternative.
std::filesystem::path directory(const std::filesystem::path& root, const WorkItem& item);

}  // namespace veltrin::ScratchLayout
