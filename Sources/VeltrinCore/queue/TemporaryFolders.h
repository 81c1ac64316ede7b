#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

// Folders whose contents the system or the desktop removes by itself, where a copy saved next
// to its original would disappear: the temporary folders, the user's cache, the session's
// runtime folder and the trash folders. Pure: the caller resolves links first.
namespace veltrin::TemporaryFolders {

// `folder`, `home` and `temporaryDirectory` are absolute paths with their symbolic links
// resolved; a missing final "/" is added. True when `folder` lies in "/tmp/", "/var/tmp/",
// `temporaryDirectory`, "/run/user/<uid>/", the home's ".cache/" or ".local/share/Trash/", or
// a "/.Trash-<uid>/" folder of any volume.
bool isTemporary(std::string_view folder, std::string_view home,
                 std::string_view temporaryDirectory, uid_t uid);

}  // namespace veltrin::TemporaryFolders
