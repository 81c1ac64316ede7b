#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace veltrin {

// Resident memory the worker's whole process group may hold before the watcher stops it.
inline constexpr std::uint64_t watcherMemoryLimit = 2'000'000'000;

// Starts a detached thread that, every 0.25 s, checks that the parent is still
// `expectedParent` and that the worker's process group holds at most `limit` bytes; otherwise it
// kills the whole group, tools and worker alike. Before a stop for memory it leaves
// ScratchLayout::memoryStopName in `scratch`, so the application tells the user the same
// sentence as when it stops the worker for memory itself. Only for a group leader.
void startGroupWatcher(pid_t expectedParent, const std::filesystem::path& scratch,
                       std::uint64_t limit = watcherMemoryLimit);

}  // namespace veltrin
