#pragma once

#include <cstdint>
#include <optional>

// The memory ceiling of a process that does one thing: a helper that opens one file with a
// library whose calls a file's contents could make allocate without end, so that the call fails
// with the library's own out-of-memory error instead of growing the process.
namespace veltrin::MemoryCeiling {

// Holds this process, for the rest of its life, to at most `bytes` more private writable memory
// than it holds now: its soft and hard data limits (RLIMIT_DATA) are lowered to that, so any
// allocation past it fails (malloc gives null, new throws std::bad_alloc, mmap and brk give
// ENOMEM). The limit binds every thread of the process, and every process it would start
// inherits it: only for a program that nothing else lives in and that starts nothing. A lower
// limit already in force is kept. Does nothing when the process's data size cannot be read, and
// in an address-sanitizer build, whose allocator ends the process rather than fail an
// allocation.
void holdThisProcess(std::uint64_t bytes);

// The private writable memory the process holds now, as the data limit counts it (VmData of
// /proc/self/status); nothing when it cannot be read. Allocates nothing.
std::optional<std::uint64_t> dataBytes();

}  // namespace veltrin::MemoryCeiling
