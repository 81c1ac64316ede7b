#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What /proc and the kernel say about running processes and this machine. Every reader gives
// nothing when the information cannot be read (the process ended, /proc is hidden from this
// user); none throws. Safe from any thread.
namespace veltrin::ProcessTable {

// What /proc/<pid>/stat says of where a process stands.
struct Status {
    char state;  // 'R' running, 'S' sleeping, 'Z' a zombie waiting for its parent, …
    pid_t parent;
    pid_t group;
};
std::optional<Status> status(pid_t pid);
// When the process started, in clock ticks since boot: the kernel's own record, which no
// change of the wall clock moves.
std::optional<std::uint64_t> startTicks(pid_t pid);
// Clock ticks per second (sysconf _SC_CLK_TCK).
long ticksPerSecond();
// The kernel's identifier of the current boot (/proc/sys/kernel/random/boot_id).
std::optional<std::string> bootID();
// Whether a process with this identifier exists, by a signal-0 probe: also true when it
// belongs to another user (EPERM).
bool exists(pid_t pid);
// Every process identifier /proc lists.
std::vector<pid_t> processIDs();
// The program file a process runs, without a " (deleted)" mark the kernel adds once the file
// was replaced.
std::optional<std::filesystem::path> executable(pid_t pid);
// Installed memory in bytes (sysconf pages × page size).
std::uint64_t physicalMemory();
// The processors this process may run on: its CPU affinity mask's count, so a process started
// under `taskset -c 0,1` counts 2; the online processors when the mask cannot be read. At least 1.
int usableProcessors();

}  // namespace veltrin::ProcessTable
