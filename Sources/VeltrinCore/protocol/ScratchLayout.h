#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "VeltrinCore/domain/WorkItem.h"

// The folder of each work item under the scratch root, what a finished folder keeps, and how
// many bytes the folders hold. Never reports an error: unreadable folders count as empty and
// files that cannot be deleted stay.
namespace veltrin::ScratchLayout {

// The root's folder of drag-out copies, "drag".
inline constexpr const char* dragFolderName = "drag";

// The names a finished scratch folder keeps besides the copy.
const std::set<std::string>& kept();

// "<root>/<UUID>" for a job's own run, "<root>/<UUID>.<alternative>" for an alternative.
std::filesystem::path directory(const std::filesystem::path& root, const WorkItem& item);

// Deletes every direct entry of `folder` (hidden ones and subfolders included) except the
// artifact (by its last path component) and the kept names.
void removeIntermediates(const std::filesystem::path& folder, const std::string& artifact);

// The sizes of the regular files lying directly in the first-level folders of `root`, and of
// every drag-out copy under its "drag" folder (links are not followed).
std::int64_t heldBytes(const std::filesystem::path& root);

}  // namespace veltrin::ScratchLayout
