/*
 * Supplies the disk operations that saving a copy needs, bundled as one value that a setup can
 * replace.
 */
#include "Veltrin/engine/SaveEffects.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Veltrin/engine/EngineSettings.h"
#include "VeltrinPlatform/files/PosixFileSystem.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin::SaveEffects {

namespace fs = std::filesystem;

namespace {

fs::path publish(const fs::path& artifact, const std::string& sourceName, const fs::path& folder,
                 Publication::Naming naming) {
    return Publication::save(artifact, sourceName, folder, naming, realFileSystem(), randomUUID());
}

}  // namespace

bool isWritable(const fs::path& folder) {
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

SaveSession::Effects standard() {
    // Matched by position, so the order must follow that of SaveSession::Effects.
    return {isWritable, EngineSettings::isTemporaryFolder, isSameFolder, publish};
}

bool isSameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const auto left = fs::canonical(a, error);
    const auto right = fs::canonical(b, error);
    // If only the first lookup failed, the second has cleared `error`, but `left` is then empty
    // and cannot equal a resolved path.
    if (!error && left == right)
        return true;
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0)
        return false;
    // Inode numbers repeat across devices, so both must match; this catches one folder reached by
    // two paths, as through a bind mount.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace veltrin::SaveEffects
