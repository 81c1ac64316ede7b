/*
 * Packs a built application folder into a tar archive, compressed as the archive's name asks, and
 * publishes it under that name only once it is complete. The folder's shape is checked first; then
 * a temporary file beside the target receives the sorted entries through libarchive, is flushed to
 * disk and gets its final name by a hard link. Whatever doesn't fit is refused by an exception,
 * which passes through the one place that removes the temporary file, so the helpers need no
 * cleanup of their own.
 */
#include "ReleaseArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin {

namespace {

namespace fs = std::filesystem;

using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;
using Entry = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

// Doesn't return, so callers use it as the end of a failing branch.
[[noreturn]] void refuse(const std::string& sentence) {
    throw VeltrinError(FailureKind::refusal, sentence);
}

// Uses lstat, so a symbolic link named Veltrin is refused even when it leads to a program; the
// file must also be executable by its owner.
void requireApplicationFolder(const fs::path& folder) {
    struct stat program {};
    if (::lstat((folder / "Veltrin").c_str(), &program) != 0 || !S_ISREG(program.st_mode) ||
        !(program.st_mode & S_IXUSR) || !fs::is_directory(folder / "Helpers") ||
        !fs::is_directory(folder / "Resources"))
        refuse(folder.string() + " is not an application folder (Veltrin, Helpers/, Resources/).");
}

// Must run before the writer is opened, as libarchive takes its filters only until then. "App.tgz"
// selects gzip, "App.tar" passes with no filter, and "App.zip" is refused.
void addCompression(archive* writer, const fs::path& name) {
    const auto text = name.filename().string();
    int status = ARCHIVE_OK;
    if (text.ends_with(".tar.xz")) {
        status = archive_write_add_filter_xz(writer);
        // For xz, 0 threads means as many as there are processors.
        archive_write_set_filter_option(writer, "xz", "threads", "0");
    } else if (text.ends_with(".tar.gz") || text.ends_with(".tgz")) {
        status = archive_write_add_filter_gzip(writer);
    } else if (text.ends_with(".tar.zst")) {
        status = archive_write_add_filter_zstd(writer);
    } else if (!text.ends_with(".tar")) {
        refuse("The archive's name must end .tar.xz, .tar.gz, .tar.zst or .tar.");
    }
    // A warning is accepted because libarchive gives one when it falls back on an external
    // compression program.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
        refuse(std::string("The archive's compression isn't available: ") +
               archive_error_string(writer));
}

// Every entry below the folder, parents before their contents, in a stable order.
std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder));
    // The directory iterator promises no order. Paths compare part by part, so "Resources" comes
    // before "Resources/a" and that before "Resources.txt"; comparing plain strings would put
    // "Resources.txt" between the folder and its contents.
    std::sort(names.begin(), names.end());
    return names;
}

// Judges the target's text alone: "lib.so.1" passes, while an absolute path or one with a ".."
// part is refused, even "a/../b", which would stay inside.
bool isInsideLink(const fs::path& target) {
    return !target.empty() && target.is_relative() &&
           std::none_of(target.begin(), target.end(), [](const fs::path& p) { return p == ".."; });
}

void writeFileData(archive* writer, const fs::path& file) {
    // O_NOFOLLOW makes the open fail if the file has been replaced by a link since it was
    // described.
    FileDescriptor input(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!input.isOpen())
        refuse(file.string() + " couldn't be read.");
    std::vector<char> block(1 << 16);
    for (;;) {
        const auto count = ::read(input.get(), block.data(), block.size());
        if (count < 0)
            refuse(file.string() + " couldn't be read.");
        if (count == 0)
            return;
        // The writer takes no more bytes than the size in the entry's header, so a file that has
        // grown since then gives a shorter count and is refused.
        if (archive_write_data(writer, block.data(), size_t(count)) != count)
            refuse(std::string("The archive couldn't be written: ") + archive_error_string(writer));
    }
}

// Fills the entry from lstat, so links are described as themselves. The name stays relative to the
// folder, which puts Veltrin at the archive's root. No owner is set, so the builder's account
// isn't recorded.
void describe(archive_entry* entry, const fs::path& folder, const fs::path& name) {
    const auto path = folder / name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        refuse(path.string() + " couldn't be read.");
    archive_entry_set_pathname(entry, name.c_str());
    // Drops the set-user, set-group and sticky bits: 04755 becomes 0755.
    archive_entry_set_perm(entry, status.st_mode & 0777);
    archive_entry_set_mtime(entry, status.st_mtim.tv_sec, 0);
    if (S_ISDIR(status.st_mode)) {
        archive_entry_set_filetype(entry, AE_IFDIR);
    } else if (S_ISREG(status.st_mode)) {
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size has to be known before the header is written, because in a tar it precedes the
        // data.
        archive_entry_set_size(entry, status.st_size);
    } else if (S_ISLNK(status.st_mode) && isInsideLink(fs::read_symlink(path))) {
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, fs::read_symlink(path).c_str());
    } else {
        refuse(path.string() + " is neither a folder, a file nor a link inside the folder.");
    }
}

void writeEntries(archive* writer, const fs::path& folder) {
    for (const auto& name : entriesOf(folder)) {
        Entry entry(archive_entry_new(), &archive_entry_free);
        describe(entry.get(), folder, name);
        // Here even a warning refuses the archive, unlike when the filter is added.
        if (archive_write_header(writer, entry.get()) != ARCHIVE_OK)
            refuse(std::string("The archive couldn't be written: ") + archive_error_string(writer));
        if (archive_entry_filetype(entry.get()) == AE_IFREG)
            writeFileData(writer, folder / name);
    }
}

void writeInto(int descriptor, const fs::path& folder, const fs::path& archive) {
    Writer writer(archive_write_new(), &archive_write_free);
    archive_write_set_format_pax_restricted(writer.get());
    addCompression(writer.get(), archive);
    if (archive_write_open_fd(writer.get(), descriptor) != ARCHIVE_OK)
        refuse(std::string("The archive couldn't be written: ") +
               archive_error_string(writer.get()));
    writeEntries(writer.get(), folder);
    // Closing writes out what the compressor still holds and the archive's end, so it must come
    // before fsync. It is done explicitly because an error while the deleter frees the writer
    // would go unnoticed.
    if (archive_write_close(writer.get()) != ARCHIVE_OK || ::fsync(descriptor) != 0)
        refuse("The archive couldn't be written completely.");
}

}  // namespace

void writeReleaseArchive(const fs::path& folder, const fs::path& archive) {
    requireApplicationFolder(folder);
    // Written whole beside its name, then linked in: an existing file is never replaced.
    std::string partial =
        (archive.parent_path() / ('.' + archive.filename().string() + ".XXXXXX")).string();
    // Replaces the X's in `partial` with the name it made, which the link and the removal below
    // rely on.
    FileDescriptor descriptor(::mkostemp(partial.data(), O_CLOEXEC));
    if (!descriptor.isOpen())
        refuse("The archive " + archive.string() + " couldn't be made.");
    try {
        writeInto(descriptor.get(), folder, archive);
        // mkostemp makes the file readable by its owner alone, so the mode is widened before the
        // final name appears. link fails if that name is taken, where a rename would replace the
        // file.
        if (::fchmod(descriptor.get(), 0644) != 0 || ::link(partial.c_str(), archive.c_str()) != 0)
            refuse("The archive " + archive.string() +
                   " couldn't be made (it must not exist yet).");
    } catch (...) {
        ::unlink(partial.c_str());
        throw;
    }
    ::unlink(partial.c_str());
}

}  // namespace veltrin
