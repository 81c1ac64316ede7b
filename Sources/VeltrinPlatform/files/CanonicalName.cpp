/*
 * Brings different spellings of a path to one name by resolving its folder and putting the last
 * component back unresolved.
 */
#include "VeltrinPlatform/files/CanonicalName.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

fs::path resolved(const fs::path& path) {
    std::error_code error;
    auto folder = fs::weakly_canonical(path, error);
    // When the file system cannot resolve the path, it is tidied as text only.
    return error ? path.lexically_normal() : folder;
}

}  // namespace

fs::path canonicalName(const fs::path& file) {
    std::error_code error;
    auto absolute = fs::absolute(file, error);
    if (error)
        return file.lexically_normal();
    // "photos/" names the folder "photos".
    if (!absolute.has_filename() && absolute.has_relative_path())
        absolute = absolute.parent_path();
    const auto name = absolute.filename();
    // These are no names to keep, so the whole path is resolved: "/a/b/.." becomes "/a" when b is
    // no link.
    if (name.empty() || name == "." || name == "..")
        return resolved(absolute);
    return resolved(absolute.parent_path()) / name;
}

}  // namespace veltrin
