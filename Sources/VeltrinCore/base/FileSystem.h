#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace veltrin {

// The few file-system calls that saving copies and measuring free space make, behind one
// interface so a test can fail any of them. The system's own
// implementation is realFileSystem() in the platform library. Each operation returns 0 on success
// or the errno value of its failure; none throws. Safe from any thread.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Creates `to` exclusively (never following or replacing an existing entry: EEXIST) with
    // `mode` (under the process's umask), copies every byte of `from` into it and flushes it
    // to the disk. On any failure after creating it, `to` is unlinked again.
    virtual int copyExclusive(const std::filesystem::path& from, const std::filesystem::path& to,
                              mode_t mode) = 0;
    // Renames `from` to `to` only when `to` does not exist (EEXIST otherwise); a file system
    // without that guarantee answers EINVAL or EOPNOTSUPP.
    virtual int renameNoReplace(const std::filesystem::path& from,
                                const std::filesystem::path& to) = 0;
    // A second name `to` for the file `from`; EEXIST when `to` exists.
    virtual int hardLink(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual int unlink(const std::filesystem::path& path) = 0;
    // Bytes an unprivileged user may still write on the volume holding `path`; nothing when
    // the volume cannot be asked.
    virtual std::optional<std::int64_t> availableBytes(const std::filesystem::path& path) = 0;
};

}  // namespace veltrin
