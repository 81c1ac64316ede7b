/*
 * Reads a folder into a sorted list and works out which of several paths to show. `find` takes the
 * paths in order, stops at the first that exists and, if that is a folder, has `read` list it.
 * `read` filters the entries and orders them with `sortsBefore`. File system errors travel as
 * error codes and end as empty values, not exceptions.
 */
#include "Veltrin/app/FolderListing.h"

#include <algorithm>
#include <chrono>

#include "Veltrin/engine/SaveEffects.h"

namespace veltrin::FolderListing {

namespace fs = std::filesystem;

// Walks both names with an index each, since equal numbers may differ in length. For "a02" and
// "a2" both runs are worth 2, nothing is left of either name, and the last line decides: '0' is
// below '2', so "a02" comes first.
bool sortsBefore(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const auto start = i, other = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            const auto left = a.mid(start, i - start).toULongLong();
            const auto right = b.mid(other, j - other).toULongLong();
            if (left != right)
                return left < right;
            continue;
        }
        const auto left = a[i].toCaseFolded(), right = b[j].toCaseFolded();
        if (left != right)
            return left < right;
        ++i;
        ++j;
    }
    // One name has run out: the one with less left goes first, as "photo" (0 left) before "photo
    // 2" (2 left).
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    // Settles names that differ only in case or leading zeros, so their order does not vary
    // between readings.
    return a < b;
}

namespace {

// When `entry` last changed, read with its size while the folder is read off the main thread.
QDateTime modifiedOf(const fs::directory_entry& entry) {
    std::error_code error;
    const auto time = entry.last_write_time(error);
    if (error)
        return {};
    // QDateTime counts from the Unix epoch, which the file clock need not share.
    const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

std::optional<std::vector<Entry>> read(const fs::path& folder, const Accepts& acceptsFile,
                                       bool showsHidden) {
    std::vector<Entry> listed;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        const auto name = QString::fromStdString(entry->path().filename().string());
        if (name.startsWith('.') && !showsHidden)
            continue;
        // Kept apart from `error`, so that one entry that cannot be examined does not end the loop
        // and lose the whole folder.
        std::error_code ignored;
        if (entry->is_directory(ignored)) {
            listed.push_back({name, entry->path(), true, 0, modifiedOf(*entry)});
        } else if (entry->is_regular_file(ignored) && acceptsFile(name)) {
            const auto bytes = entry->file_size(ignored);
            listed.push_back({name, entry->path(), false,
                              ignored ? 0 : static_cast<std::int64_t>(bytes), modifiedOf(*entry)});
        }
    }
    // Also reached when reading fails midway: a partial list is dropped, not shown as complete.
    if (error)
        return std::nullopt;
    std::sort(listed.begin(), listed.end(), [](const Entry& a, const Entry& b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return sortsBefore(a.name, b.name);
    });
    return listed;
}

Place find(const std::vector<fs::path>& paths, const Accepts& acceptsFile, bool showsHidden) {
    Place place;
    for (const auto& path : paths) {
        std::error_code error;
        place = {path, fs::status(path, error), std::nullopt};
        if (fs::exists(place.status))
            break;
    }
    if (fs::is_directory(place.status)) {
        // Stays empty for a folder that cannot be read, whereas an empty folder gives an empty
        // list.
        place.entries = read(place.path, acceptsFile, showsHidden);
        place.writable = SaveEffects::isWritable(place.path);
    }
    return place;
}

}  // namespace veltrin::FolderListing
