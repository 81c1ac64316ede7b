#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Tidying and measuring the work items' folders under the scratch root. Never reports an
// error: unreadable folders count as empty and files that cannot be deleted stay.
namespace veltrin::ScratchFolders {

// Deletes every direct entry of `folder` (hidden ones and subfolders included) except the
// artifact (by its last path component) and the names ScratchLayout::kept() lists.
void removeIntermediates(const std::filesystem::path& folder, const std::string& artifact);

// The sizes of the regular files lying directly in the first-level folders of `root`, and of
// every drag-out copy under its "drag" folder (links are not followed).
std::int64_t heldBytes(const std::filesystem::path& root);

// The bytes a work item's scratch folder holds: the sizes of the regular files directly in
// `folder`; subfolders, links and entries that vanish or cannot be read count 0.
std::int64_t directBytes(const std::filesystem::path& folder);

}  // namespace veltrin::ScratchFolders
