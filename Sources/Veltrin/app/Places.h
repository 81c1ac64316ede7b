#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <vector>

// The places our file panels offer beside a folder's entries, as a desktop's file chooser does:
// the home folder, the user's own folders of the desktop, and the drives mounted for the user.
// Reading them may wait on a drive (a stale network mount waits for ever): call `standard` off
// the main thread.
namespace veltrin::Places {

struct Place {
    enum class Kind { home, folder, drive };
    QString name;  // as the list shows it and a screen reader reads it
    std::filesystem::path folder;
    Kind kind = Kind::folder;
    bool operator==(const Place&) const = default;
};

// Home, then Desktop, Documents, Downloads, Pictures and Videos as the desktop names them (its
// user folders), each only when it is a folder other than home, then the user's drives by
// their labels, else by their folders' names.
std::vector<Place> standard();

// Whether a volume mounted at `root`, of file-system type `type`, is a drive the user sees:
// one mounted under /media, /mnt or /run/media (never those folders themselves), and no
// file system held in memory or a package's image.
bool isUsersDrive(const QString& root, const QByteArray& type);

}  // namespace veltrin::Places
