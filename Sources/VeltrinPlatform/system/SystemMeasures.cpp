#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinPlatform/files/FileContents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

namespace {

// The process group is the fifth field of /proc/<pid>/stat; the command name before it may
// hold spaces and parentheses, so fields are counted after its last closing parenthesis.
std::optional<pid_t> processGroupOf(const std::filesystem::path& processFolder) {
    auto stat = contentsOf(processFolder / "stat");
    if (!stat)
        return std::nullopt;
    auto close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string state;
    long parent = 0;
    long group = 0;
    if (!(fields >> state >> parent >> group))
        return std::nullopt;
    return static_cast<pid_t>(group);
}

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

bool isProcessFolderName(const std::string& name) {
    int pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    return error == std::errc() && end == name.data() + name.size() && pid > 0;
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
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        if (!isProcessFolderName(entry.path().filename().string()))
            continue;
        if (processGroupOf(entry.path()) != group)
            continue;
        sum += residentBytesOf(entry.path()).value_or(0);
    }
    return sum;
}

}  // namespace veltrin
