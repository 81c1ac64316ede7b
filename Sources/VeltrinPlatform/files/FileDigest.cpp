/*
 * Computes a file's SHA-256 piece by piece, so memory use does not grow with the file. The path
 * form only opens the file and hands its descriptor to the other form, which reads from the
 * current offset and moves it to the end.
 */
#include "VeltrinPlatform/files/FileDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "VeltrinCore/base/SHA256.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin {

std::string fileSHA256Hex(const std::filesystem::path& file) {
    FileDescriptor descriptor(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.isOpen())
        throw SystemError(errno, "Could not open", file);
    return descriptorSHA256Hex(descriptor.get(), file);
}

std::string descriptorSHA256Hex(int descriptor, const std::filesystem::path& name) {
    SHA256Digest digest;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        auto got = ::read(descriptor, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw SystemError(errno, "Could not read", name);
        // Zero means the end of the file, so an empty one gives the digest of no bytes.
        if (got == 0)
            return digest.hex();
        digest.add({buffer.data(), static_cast<std::size_t>(got)});
    }
}

}  // namespace veltrin
