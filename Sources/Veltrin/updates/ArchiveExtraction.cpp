#include "Veltrin/updates/ArchiveExtraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <system_error>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin {

namespace {

namespace fs = std::filesystem;

constexpr const char* unreadable = "The update's archive couldn't be read, so nothing was changed.";
constexpr const char* escaping =
    "The update's archive holds an entry outside its own folder, so nothing was changed.";

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// A relative name without "..": it stays below the folder it is taken from.
bool staysInside(const fs::path& name) {
    if (name.empty() || name.is_absolute())
        return false;
    for (const auto& part : name) {
        if (part == "..")
            return false;
    }
    return true;
}

// A link's target, read from the link's own folder, must not climb above the root.
bool linkStaysInside(const fs::path& entry, const fs::path& target) {
    if (target.empty() || target.is_absolute())
        return false;
    int depth = 0;
    for (const auto& part : entry.parent_path() / target) {
        if (part == "..")
            --depth;
        else if (part != "." && !part.empty())
            ++depth;
        if (depth < 0)
            return false;
    }
    return true;
}

void check(archive_entry* entry) {
    const fs::path name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    const auto type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    const char* symlink = archive_entry_symlink(entry);
    if (!staysInside(name) || (hardlink && !staysInside(hardlink)))
        throw VeltrinError(FailureKind::refusal, escaping);
    if (type == AE_IFLNK && !linkStaysInside(name, symlink ? symlink : ""))
        throw VeltrinError(FailureKind::refusal, escaping);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
        throw VeltrinError(FailureKind::refusal, escaping);
}

// Entries are written below the destination by name, since the disk writer has no folder of
// its own; its secure flags still refuse ".." and writes through links.
void relocate(archive_entry* entry, const fs::path& destination) {
    archive_entry_set_pathname(entry, (destination / archive_entry_pathname(entry)).c_str());
    if (const char* hardlink = archive_entry_hardlink(entry))
        archive_entry_set_hardlink(entry, (destination / hardlink).c_str());
}

Reader openReader(const fs::path& archivePath) {
    Reader reader(archive_read_new(), &archive_read_free);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_zstd(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
        throw VeltrinError(FailureKind::refusal, unreadable);
    return reader;
}

// Without ARCHIVE_EXTRACT_UNLINK: with it, the disk writer removes a link met on the way to an
// entry and writes a folder in its place, where the archive must be refused instead.
Writer openWriter() {
    Writer writer(archive_write_disk_new(), &archive_write_free);
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    return writer;
}

void copyData(archive* reader, archive* writer, std::uint64_t& total) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const auto status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        total += size;
        if (status != ARCHIVE_OK || total > updateArchiveContentLimit ||
            archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            throw VeltrinError(FailureKind::refusal, unreadable);
    }
}

// Whether `name`, a link below `root`, resolves to something that exists below `root`, links
// on the way included. Read by the kernel, since a link through another link (`up` → `../..`,
// `out` → `up/..`) can leave the folder while each text alone stays inside it.
bool resolvesBeneath(int root, const fs::path& name) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const FileDescriptor target(
        static_cast<int>(::syscall(SYS_openat2, root, name.c_str(), &how, sizeof how)));
    return target.isOpen();
}

// Every link of the extracted folder, now that all of them are in place.
void checkLinks(const fs::path& destination) {
    const FileDescriptor root(::open(destination.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen())
        throw VeltrinError(FailureKind::refusal, unreadable);
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        if (entry.is_symlink() &&
            !resolvesBeneath(root.get(), entry.path().lexically_relative(destination)))
            throw VeltrinError(FailureKind::refusal, escaping);
    }
}

void extractAll(const fs::path& archivePath, const fs::path& destination,
                const std::function<void(double)>& progress) {
    const auto archiveSize = std::max<std::uintmax_t>(fs::file_size(archivePath), 1);
    auto reader = openReader(archivePath);
    auto writer = openWriter();
    std::uint64_t total = 0;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        check(entry);
        relocate(entry, destination);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            throw VeltrinError(FailureKind::refusal, escaping);
        copyData(reader.get(), writer.get(), total);
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            throw VeltrinError(FailureKind::refusal, unreadable);
        progress(double(archive_filter_bytes(reader.get(), -1)) / double(archiveSize));
    }
    if (status != ARCHIVE_EOF || archive_write_close(writer.get()) != ARCHIVE_OK)
        throw VeltrinError(FailureKind::refusal, unreadable);
    checkLinks(destination);
}

}  // namespace

void extractUpdateArchive(const fs::path& archive, const fs::path& destination,
                          const std::function<void(double)>& progress) {
    if (::mkdir(destination.c_str(), 0700) != 0)
        throw VeltrinError(FailureKind::refusal, unreadable);
    try {
        // A path without links: the secure flags refuse every link on the way to an entry.
        extractAll(archive, fs::canonical(destination), progress);
        fs::permissions(destination, fs::perms(0755));
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(destination, ignored);
        try {
            throw;
        } catch (const fs::filesystem_error&) {
            throw VeltrinError(FailureKind::refusal, unreadable);
        }
    }
}

}  // namespace veltrin
