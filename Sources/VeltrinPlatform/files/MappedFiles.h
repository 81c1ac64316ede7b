#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The files a running process has mapped, as /proc/<pid>/maps lists them: how a parent learns
// which shared libraries the dynamic loader really gave its child. Safe from any thread.
namespace veltrin::MappedFiles {

struct Mapping {
    std::uint64_t device;  // as stat's st_dev (makedev of the listed major and minor)
    std::uint64_t inode;
    std::string path;
};

// The file-backed mappings of a maps listing, in listing order (one per line; anonymous and
// special ones such as [heap] are left out, and so are lines that do not parse).
std::vector<Mapping> parse(std::string_view maps);
// The mappings of a process; empty when its listing cannot be read (it ended, or /proc is
// hidden). The caller keeps `pid` from being reused meanwhile (a child it has not reaped).
std::vector<Mapping> of(pid_t pid);
// Whether a mapping is the file at `path` (same device and inode).
bool isFile(const Mapping& mapping, const std::filesystem::path& path);

}  // namespace veltrin::MappedFiles
