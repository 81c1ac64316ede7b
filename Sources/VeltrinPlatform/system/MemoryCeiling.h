#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <mutex>
#include <optional>

namespace veltrin {

// While it lives, the process may hold at most `bytes` more private writable memory than it held
// when it was made: the soft data limit (RLIMIT_DATA) is lowered to that, so any allocation past
// it fails (malloc gives null, new throws std::bad_alloc, mmap and brk give ENOMEM) instead of
// growing the process. Meant around a library call that a file's contents could make allocate
// without end, so that the call fails with the library's own out-of-memory error.
//
// The limit is the whole process's: other threads' allocations during the window count against
// it too, and so do the stacks of threads started in it. Windows are taken one at a time across
// the process (a second waits until the first ends), since two would each take the other's
// growth for their own; they do not nest on one thread. The soft limit found when the window
// opened is restored when it closes; a lower limit already in force is kept. Does nothing when
// the process's data size cannot be read, and in an address-sanitizer build, whose allocator
// ends the process rather than fail an allocation.
class MemoryCeiling {
  public:
    explicit MemoryCeiling(std::uint64_t bytes);
    ~MemoryCeiling();
    MemoryCeiling(const MemoryCeiling&) = delete;
    MemoryCeiling& operator=(const MemoryCeiling&) = delete;

    // The private writable memory the process holds now, as the data limit counts it (VmData
    // of /proc/self/status); nothing when it cannot be read. Allocates nothing.
    static std::optional<std::uint64_t> dataBytes();

  private:
    std::unique_lock<std::mutex> turn_;
    std::optional<rlimit> found_;
};

}  // namespace veltrin
