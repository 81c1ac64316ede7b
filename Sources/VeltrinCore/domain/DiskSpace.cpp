/*
 * Asks the given FileSystem how much room a volume has, and recognises an out-of-space error by
 * its errno values.
 */
#include "VeltrinCore/domain/DiskSpace.h"

#include <cerrno>

#include "VeltrinCore/base/ErrorCauses.h"

namespace veltrin::DiskSpace {

std::optional<std::int64_t> available(const std::filesystem::path& path, FileSystem& fileSystem) {
    return fileSystem.availableBytes(path);
}

bool isNearlyFull(const std::filesystem::path& path, FileSystem& fileSystem) {
    auto bytes = available(path, fileSystem);
    return bytes && *bytes < fullBelowBytes;
}

bool isOutOfSpace(int errnoValue) {
    return errnoValue == ENOSPC || errnoValue == EDQUOT;
}

bool isOutOfSpace(std::exception_ptr error) {
    // A cause may carry no errno; such links are passed over, and the first match ends the search.
    for (auto cause : errorCauses(error)) {
        if (cause && isOutOfSpace(*cause))
            return true;
    }
    return false;
}

}  // namespace veltrin::DiskSpace
