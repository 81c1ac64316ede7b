#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// What our file panels list of one folder, read once when the folder is opened (nothing
// watches it): its folders, then the files the panel accepts, each group in the order people
// sort names. Hidden entries (names beginning ".") are left out unless asked for; links count as
// what they lead to; anything that is neither a folder nor a regular file (a pipe, a device, a
// broken link) is never listed, and nothing listed is opened.
namespace veltrin::FolderListing {

struct Entry {
    QString name;                // as shown: names that are not UTF-8 show replacement marks
    std::filesystem::path path;  // the entry itself, whatever bytes its name holds
    bool isFolder = false;
    std::int64_t bytes = 0;  // a file's size; none is told of a folder
    QDateTime modified;      // when it last changed; invalid when that could not be read
    bool operator==(const Entry&) const = default;
};

// Which regular files are listed, by name.
using Accepts = std::function<bool(const QString&)>;

// The entries of `folder`, with the regular files whose names `acceptsFile` accepts, and the
// hidden ones when `showsHidden`; nothing when the folder cannot be read.
std::optional<std::vector<Entry>> read(const std::filesystem::path& folder,
                                       const Accepts& acceptsFile, bool showsHidden = false);

// What a path leads to: the place itself, what it is (links followed), and for a folder its
// entries as `read` gives them and whether this user may make files in it.
struct Place {
    std::filesystem::path path;
    std::filesystem::file_status status;
    std::optional<std::vector<Entry>> entries;
    bool writable = false;
};

// The first of `paths` that names anything (else the last of them), with what `read` gives of
// it when it is a folder. Waits for as long as the file system takes, which a stale network
// mount makes for ever: call it off the main thread.
Place find(const std::vector<std::filesystem::path>& paths, const Accepts& acceptsFile,
           bool showsHidden = false);

// The order people sort names in: runs of digits by their value ("photo 2" before "photo 10"),
// letters without regard to case, then the names as they are.
bool sortsBefore(const QString& a, const QString& b);

}  // namespace veltrin::FolderListing
