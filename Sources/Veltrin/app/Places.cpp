/*
 * Builds the list of places in a fixed order: home, taken without a check, then the desktop's
 * folders that exist, then the mounted volumes that isUsersDrive lets through. That test looks
 * only at the mount path and file-system type, never at the disk.
 */
#include "Veltrin/app/Places.h"

#include <QDir>
#include <QStandardPaths>
#include <QStorageInfo>

namespace veltrin::Places {

namespace fs = std::filesystem;

namespace {

fs::path given(const QString& text) {
    return fs::path(text.toStdString());
}

std::vector<Place> drives() {
    std::vector<Place> found;
    for (const auto& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !isUsersDrive(volume.rootPath(), volume.fileSystemType()))
            continue;
        const auto root = given(volume.rootPath());
        const auto label = volume.name();
        // An unlabelled volume mounted at "/media/anna/USB" is shown as "USB".
        found.push_back({label.isEmpty() ? QString::fromStdString(root.filename().string()) : label,
                         root, Place::Kind::drive});
    }
    return found;
}

}  // namespace

bool isUsersDrive(const QString& root, const QByteArray& type) {
    static const QByteArray inMemory[] = {"tmpfs", "ramfs", "squashfs", "overlay"};
    // Tested before the path, so a tmpfs mounted at "/mnt/scratch" is refused although its path
    // would pass.
    for (const auto& kind : inMemory) {
        if (type == kind)
            return false;
    }
    for (const auto* parent : {"/media/", "/mnt/", "/run/media/"}) {
        // The trailing slash and the length test demand something below the parent: "/mnt/disk"
        // passes, "/mnt" and "/mnt/" do not.
        if (root.startsWith(parent) && root.size() > static_cast<qsizetype>(qstrlen(parent)))
            return true;
    }
    return false;
}

std::vector<Place> standard() {
    const auto home = QDir::homePath();
    std::vector<Place> places{{"Home", given(home), Place::Kind::home}};
    const struct {
        const char* name;
        QStandardPaths::StandardLocation location;
    } own[] = {{"Desktop", QStandardPaths::DesktopLocation},
               {"Documents", QStandardPaths::DocumentsLocation},
               {"Downloads", QStandardPaths::DownloadLocation},
               {"Pictures", QStandardPaths::PicturesLocation},
               {"Videos", QStandardPaths::MoviesLocation}};
    for (const auto& folder : own) {
        const auto path = QStandardPaths::writableLocation(folder.location);
        std::error_code ignored;
        // A user folder that is switched off may be set to home itself, which would list home
        // twice. The error code makes a folder that cannot be examined count as absent instead of
        // throwing.
        if (!path.isEmpty() && QDir(path) != QDir(home) && fs::is_directory(given(path), ignored))
            places.push_back({folder.name, given(path), Place::Kind::folder});
    }
    for (auto& drive : drives())
        places.push_back(std::move(drive));
    return places;
}

}  // namespace veltrin::Places
