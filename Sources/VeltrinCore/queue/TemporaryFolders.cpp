/*
 * Tells whether a folder lies under one of a fixed set of places, by comparing path text without
 * touching the file system.
 */
#include "VeltrinCore/queue/TemporaryFolders.h"

#include <vector>

namespace veltrin::TemporaryFolders {

namespace {

std::string asFolder(std::string_view path) {
    std::string folder(path);
    if (!folder.ends_with('/'))
        folder += '/';
    return folder;
}

}  // namespace

bool isTemporary(std::string_view folder, std::string_view home,
                 std::string_view temporaryDirectory, uid_t uid) {
    // The closing slash makes whole names match: "/tmp" becomes "/tmp/" and is found, while
    // "/tmpfiles/" is not.
    const auto path = asFolder(folder);
    const auto homeFolder = asFolder(home);
    const auto user = std::to_string(uid);
    const std::vector<std::string> prefixes{"/tmp/",
                                            "/var/tmp/",
                                            asFolder(temporaryDirectory),
                                            "/run/user/" + user + "/",
                                            homeFolder + ".cache/",
                                            homeFolder + ".local/share/Trash/"};
    for (const auto& prefix : prefixes) {
        // An empty or "/" temporaryDirectory becomes the prefix "/", which would match every
        // absolute path, so it is passed over.
        if (prefix != "/" && path.starts_with(prefix))
            return true;
    }
    return path.find("/.Trash-" + user + "/") != std::string::npos;
}

}  // namespace veltrin::TemporaryFolders
