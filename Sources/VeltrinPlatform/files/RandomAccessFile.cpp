/*
 * Opens a file once, takes its size at that moment, and then serves reads at explicit offsets,
 * which leave the descriptor's own position alone.
 */
#include "VeltrinPlatform/files/RandomAccessFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace veltrin {

RandomAccessFile::RandomAccessFile(const std::filesystem::path& path)
    : file_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat facts {};
    if (file_.isOpen() && fstat(file_.get(), &facts) == 0 && facts.st_size > 0)
        size_ = static_cast<std::uint64_t>(facts.st_size);
}

std::size_t RandomAccessFile::readAt(std::uint64_t offset, std::span<unsigned char> into) const {
    std::size_t done = 0;
    while (file_.isOpen() && done < into.size()) {
        const auto count = pread(file_.get(), into.data() + done, into.size() - done,
                                 static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file, reached early if it shrank after its size was taken; the
        // caller sees a count below into.size().
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return done;
}

}  // namespace veltrin
