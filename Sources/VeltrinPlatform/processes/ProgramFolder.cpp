/*
 * Follows the kernel's link to the running executable; throws filesystem_error when unreadable.
 */
#include "VeltrinPlatform/processes/ProgramFolder.h"

namespace veltrin {

std::filesystem::path programFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace veltrin
