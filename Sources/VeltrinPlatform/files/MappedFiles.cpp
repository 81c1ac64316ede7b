/*
 * Turns the text of /proc/<pid>/maps into a list of mapped files and compares an entry with a file
 * on disk. of() reads the listing and passes it to parse(), which takes it line by line and keeps
 * what parsedLine() accepts.
 */
#include "VeltrinPlatform/files/MappedFiles.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace veltrin::MappedFiles {

namespace {

// One line: address perms offset major:minor inode path (the path may hold blanks).
std::optional<Mapping> parsedLine(const std::string& line) {
    std::istringstream fields(line);
    std::string address, permissions, offset, device;
    std::uint64_t inode = 0;
    // Anonymous mappings are listed with inode 0, which is how they are told from files.
    if (!(fields >> address >> permissions >> offset >> device >> inode) || inode == 0)
        return std::nullopt;
    unsigned major = 0, minor = 0;
    char colon = 0;
    std::istringstream numbers(device);
    // Both numbers are hexadecimal: "fd:10" gives major 253 and minor 16.
    if (!(numbers >> std::hex >> major >> colon >> minor) || colon != ':')
        return std::nullopt;
    std::string path;
    // Skips the padding before the path and takes the rest of the line, including the " (deleted)"
    // the kernel adds for a removed file.
    std::getline(fields >> std::ws, path);
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    return Mapping{makedev(major, minor), inode, path};
}

}  // namespace

std::vector<Mapping> parse(std::string_view maps) {
    std::vector<Mapping> mappings;
    std::istringstream lines{std::string(maps)};
    for (std::string line; std::getline(lines, line);)
        if (auto mapping = parsedLine(line))
            mappings.push_back(std::move(*mapping));
    return mappings;
}

std::vector<Mapping> of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/maps");
    if (!file.is_open())
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str());
}

// stat follows links, so a link to the mapped file matches too. A path that cannot be examined
// matches nothing.
bool isFile(const Mapping& mapping, const std::filesystem::path& path) {
    struct stat file {};
    return stat(path.c_str(), &file) == 0 && file.st_dev == mapping.device &&
           file.st_ino == mapping.inode;
}

}  // namespace veltrin::MappedFiles
