#include "VeltrinPlatform/system/MemoryCeiling.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace veltrin::MemoryCeiling {

namespace {

// The status file's text in `buffer`, without allocating.
std::size_t readStatus(char* buffer, std::size_t capacity) {
    const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    std::size_t length = 0;
    while (length + 1 < capacity) {
        const auto count = ::read(file, buffer + length, capacity - 1 - length);
        if (count <= 0)
            break;
        length += static_cast<std::size_t>(count);
    }
    ::close(file);
    buffer[length] = '\0';
    return length;
}

}  // namespace

std::optional<std::uint64_t> dataBytes() {
    char status[8192];
    if (readStatus(status, sizeof status) == 0)
        return std::nullopt;
    const char* field = std::strstr(status, "\nVmData:");
    if (!field)
        return std::nullopt;
    char* end = nullptr;
    const auto kilobytes = std::strtoull(field + std::strlen("\nVmData:"), &end, 10);
    if (end == field + std::strlen("\nVmData:"))
        return std::nullopt;
    return kilobytes * 1024;
}

void holdThisProcess(std::uint64_t bytes) {
#ifndef __SANITIZE_ADDRESS__
    rlimit found{};
    const auto held = dataBytes();
    if (!held || getrlimit(RLIMIT_DATA, &found) != 0)
        return;
    const rlim_t ceiling = bytes < RLIM_INFINITY - *held ? *held + bytes : RLIM_INFINITY;
    const rlim_t lowered = std::min({found.rlim_cur, found.rlim_max, ceiling});
    const rlimit limit{lowered, lowered};
    setrlimit(RLIMIT_DATA, &limit);
#else
    (void)bytes;
#endif
}

}  // namespace veltrin::MemoryCeiling
