/*
 * Reads a whole file into a string through a binary stream, in one form that answers failure with
 * nothing and another that throws SystemError.
 */
#include "VeltrinPlatform/FileContents.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "VeltrinCore/base/VeltrinError.h"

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
    // Cleared so that a stale errno is not reported; a stream failure that sets none becomes EIO.
    errno = 0;
    auto text = contentsOf(path);
    if (!text)
        throw SystemError(errno != 0 ? errno : EIO, "Could not read", path);
    return *text;
}

}  // namespace veltrin
