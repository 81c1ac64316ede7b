/*
 * Fills a temporary file in the target's own folder, which keeps the final rename within one
 * directory, and then renames it into place. Any failure on the way passes through one handler
 * that closes what is still open, removes the temporary file and throws the error on.
 */
#include "VeltrinPlatform/files/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

namespace {
void writeAll(int descriptor, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        auto written = write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw SystemError(errno, "Could not write", path);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}
}  // namespace

void writeAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    std::string temporary = path.string() + ".XXXXXX";
    int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        throw SystemError(errno, "Could not create", temporary);
    try {
        // fchmod is not subject to the umask, so the file gets exactly `mode`, and before any
        // content is in it.
        if (fchmod(descriptor, mode) != 0)
            throw SystemError(errno, "Could not protect", temporary);
        writeAll(descriptor, bytes, temporary);
        if (close(descriptor) != 0) {
            // Linux releases the number even when close fails, so the handler must not close it
            // again.
            descriptor = -1;
            throw SystemError(errno, "Could not write", temporary);
        }
        descriptor = -1;
        if (rename(temporary.c_str(), path.c_str()) != 0) {
            throw SystemError(errno, "Could not replace", path);
        }
    } catch (...) {
        if (descriptor >= 0)
            close(descriptor);
        unlink(temporary.c_str());
        throw;
    }
}

}  // namespace veltrin
