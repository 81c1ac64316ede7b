/*
 * Finds the running program's folder through Linux's /proc, and Resources one level above it:
 * /opt/app/bin gives /opt/app/Resources.
 */
#include "VeltrinPlatform/ProgramFolder.h"

namespace veltrin {

std::filesystem::path programFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::filesystem::path resourcesFolderBeside(const std::filesystem::path& programFolder) {
    return programFolder.parent_path() / "Resources";
}

}  // namespace veltrin
