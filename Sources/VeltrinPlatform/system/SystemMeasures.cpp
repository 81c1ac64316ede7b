#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinPlatform/files/FileContents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <sstream>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/system/ProcessTable.h"

namespace veltrin {

namespace {

std::optional<std::uint64_t> residentBytesOf(const std::filesystem::path& processFolder) {
    auto statm = contentsOf(processFolder / "statm");
    if (!statm)
        return std::nullopt;
    std::istringstream fields(*statm);
    std::uint64_t size = 0;
    std::uint64_t residentPages = 0;
    if (!(fields >> size >> residentPages))
        return std::nullopt;
    return residentPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::int64_t fileSize(const std::filesystem::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        throw SystemError(errno, "Could not read", path);
    return S_ISREG(status.st_mode) ? static_cast<std::int64_t>(status.st_size) : 0;
}

std::uint64_t groupResidentBytes(pid_t group) {
    std::uint64_t sum = 0;
    for (const pid_t pid : ProcessTable::processIDs()) {
        const auto status = ProcessTable::status(pid);
        if (status && status->group == group)
            sum += residentBytesOf("/proc/" + std::to_string(pid)).value_or(0);
    }
    return sum;
}

}  // namespace veltrin
