/*
 * Reads and writes whole files. The two plain readers go through a stream, while writeContents and
 * boundedContentsOf work on a descriptor, which lets them refuse links and resume after
 * interruptions and short transfers.
 */
#include "VeltrinPlatform/files/FileContents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin {

std::optional<std::string> contentsOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return text.str();
}

std::string requiredContentsOf(const std::filesystem::path& path) {
    // The stream may fail without setting errno, so an old value must not be taken for the cause.
    errno = 0;
    auto text = contentsOf(path);
    if (!text)
        throw SystemError(errno != 0 ? errno : EIO, "Could not read", path);
    return *text;
}

// The mode counts only when the file is created; an existing one keeps its own. A failure midway
// leaves the bytes already written in place.
void writeContents(const std::filesystem::path& path, std::string_view bytes, bool appending) {
    FileDescriptor file(
        open(path.c_str(),
             O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (appending ? O_APPEND : O_TRUNC), 0600));
    if (file.get() < 0)
        throw SystemError(errno, "Could not create", path);
    while (!bytes.empty()) {
        auto put = write(file.get(), bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            throw SystemError(errno, "Could not write", path);
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

std::optional<std::string> boundedContentsOf(const std::filesystem::path& path, std::int64_t limit,
                                             FinalLink link) {
    const int noFollow = link == FinalLink::refused ? O_NOFOLLOW : 0;
    // O_NONBLOCK keeps the open from waiting for a pipe's writer; the regular-file test below then
    // turns the pipe away.
    FileDescriptor file(open(path.c_str(), O_RDONLY | noFollow | O_NONBLOCK | O_CLOEXEC));
    // With O_NOFOLLOW, ELOOP is how a link in the last place shows, and that gives nothing. When
    // links are followed it means too many of them, which is an error.
    if (!file.isOpen() && (errno != ELOOP || link == FinalLink::followed))
        throw SystemError(errno, "Could not open", path);
    struct stat facts {};
    if (!file.isOpen() || fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
        facts.st_size > limit)
        return std::nullopt;
    // The size measured above fixes how much is read: growth since then is ignored, and a file cut
    // from 100 bytes to 60 gives 60.
    std::string bytes(static_cast<std::size_t>(facts.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto count = read(file.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw SystemError(errno, "Could not read", path);
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace veltrin
