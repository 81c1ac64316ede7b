/*
 * Carries out the FileSystem operations with direct system calls. A failed call is reported as its
 * errno value, with 0 for success, and the free-space question answers with no value instead.
 * Copying is the one operation of several steps: it creates the target, moves the bytes in chunks
 * through copyBytes and writeAll, syncs it, and removes it again if any of that fails.
 */
#include "VeltrinPlatform/files/PosixFileSystem.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <vector>

namespace veltrin {

namespace {

constexpr std::size_t copyChunkBytes = 4'194'304;

// close may overwrite errno, so the cause of the earlier failure is read first and returned.
int closeKeepingErrno(int descriptor) {
    const int saved = errno;
    close(descriptor);
    return saved;
}

// Writes all of `length` bytes, resuming after short writes and interruptions.
int writeAll(int descriptor, const char* bytes, std::size_t length) {
    while (length > 0) {
        auto written = write(descriptor, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}

int copyBytes(int input, int output) {
    std::vector<char> chunk(copyChunkBytes);
    while (true) {
        auto count = read(input, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (count == 0)
            return 0;
        if (int failure = writeAll(output, chunk.data(), static_cast<std::size_t>(count)))
            return failure;
    }
}

class PosixFileSystem final : public FileSystem {
  public:
    int copyExclusive(const std::filesystem::path& from, const std::filesystem::path& to,
                      mode_t mode) override {
        int input = open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (input < 0)
            return errno;
        // O_EXCL makes an existing target fail with EEXIST. That path returns before the unlink
        // below, so a file that was already there is not removed. The umask still applies to
        // `mode`.
        int output = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (output < 0)
            return closeKeepingErrno(input);
        int failure = copyBytes(input, output);
        // Syncing brings out write errors the system had put off, while the copy can still be
        // reported as failed.
        if (failure == 0 && fsync(output) != 0)
            failure = errno;
        // close stands first in the condition so that it runs after a failed copy too; the earlier
        // error is then the one kept.
        if (close(output) != 0 && failure == 0)
            failure = errno;
        close(input);
        // Reached only when this call created the target, so what goes is its own incomplete copy.
        if (failure != 0)
            ::unlink(to.c_str());
        return failure;
    }

    int renameNoReplace(const std::filesystem::path& from,
                        const std::filesystem::path& to) override {
        // The kernel checks for the target and renames in one step, so no file can appear in
        // between; an existing one gives EEXIST.
        return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0
                   ? 0
                   : errno;
    }

    int hardLink(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    int unlink(const std::filesystem::path& path) override {
        return ::unlink(path.c_str()) == 0 ? 0 : errno;
    }

    std::optional<std::int64_t> availableBytes(const std::filesystem::path& path) override {
        struct statvfs volume {};
        if (statvfs(path.c_str(), &volume) != 0)
            return std::nullopt;
        constexpr auto largest =
            static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
        const unsigned long long blockSize = volume.f_frsize;
        // Blocks open to unprivileged users, counted in units of f_frsize.
        const unsigned long long blocks = volume.f_bavail;
        // Dividing first avoids overflow in the product. With blocks of 4096 bytes, any count
        // above 2251799813685247 gives the largest value.
        if (blockSize != 0 && blocks > largest / blockSize)
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(blocks * blockSize);
    }
};

}  // namespace

FileSystem& realFileSystem() {
    static PosixFileSystem system;
    return system;
}

bool isOnReadOnlyFileSystem(const std::filesystem::path& path) {
    struct statvfs volume {};
    return statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
}

}  // namespace veltrin
