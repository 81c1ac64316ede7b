#pragma once

#include <filesystem>

namespace veltrin {

// Writes an application folder's contents (`Veltrin`, `Helpers/`, `Resources/` and all below
// them, named from the folder) as the tar archive the updater extracts, compressed as the
// archive's name ends: ".tar.xz", ".tar.gz", ".tar.zst" or ".tar". Folders, regular files and
// links to a relative place without ".." keep their permissions (set-id bits dropped); any
// other entry refuses the folder. The archive is created new, never replacing a file, and
// nothing is left at its name on failure. Throws VeltrinError.
void writeReleaseArchive(const std::filesystem::path& folder, const std::filesystem::path& archive);

}  // namespace veltrin
