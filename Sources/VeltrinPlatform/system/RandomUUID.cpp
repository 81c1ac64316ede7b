#include "VeltrinPlatform/system/RandomUUID.h"

#include <sys/random.h>

#include <cerrno>

#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

UUID randomUUID() {
    UUID::Bytes bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto count = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0 && errno != EINTR)
            throw SystemError(errno, "Could not read", "the system's random source");
        if (count > 0)
            filled += static_cast<std::size_t>(count);
    }
    return UUID::version4(bytes);
}

}  // namespace veltrin
