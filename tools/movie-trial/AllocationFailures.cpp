/*
 * Replaces the C library's allocation functions with wrappers that pass each request on and record
 * whether one came back empty. They share a single flag, which any() reads and nothing here
 * clears, so one failure marks the rest of the run.
 */
#include "AllocationFailures.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {

// Atomic because any thread may allocate.
std::atomic<bool> failed = false;

}  // namespace

bool veltrin::AllocationFailures::any() {
    return failed;
}

#ifndef __SANITIZE_ADDRESS__
namespace {

// A null result for zero bytes is allowed and does not count as a failure.
void* counted(void* allocated, std::size_t bytes) {
    if (!allocated && bytes > 0)
        failed = true;
    return allocated;
}

// A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16, so 24 is
// refused.
bool isAlignment(std::size_t alignment) {
    return alignment % sizeof(void*) == 0 && (alignment & (alignment - 1)) == 0;
}

}  // namespace

// The C library's own allocator, under the names it also gives it.
extern "C" {
// Calling these names keeps the wrappers from calling themselves.
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* block, std::size_t bytes);
void* __libc_memalign(std::size_t alignment, std::size_t bytes);

void* malloc(std::size_t bytes) {
    return counted(__libc_malloc(bytes), bytes);
}

void* calloc(std::size_t count, std::size_t bytes) {
    return counted(__libc_calloc(count, bytes), count * bytes);
}

// A block resized to nothing is freed, and nothing given back.
void* realloc(void* block, std::size_t bytes) {
    return counted(__libc_realloc(block, bytes), bytes);
}

void* memalign(std::size_t alignment, std::size_t bytes) {
    return counted(__libc_memalign(alignment, bytes), bytes);
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
    return counted(__libc_memalign(alignment, bytes), bytes);
}

// Reports failure by its return value, leaving `*block` untouched then.
int posix_memalign(void** block, std::size_t alignment, std::size_t bytes) {
    if (!isAlignment(alignment))
        return EINVAL;
    void* allocated = counted(__libc_memalign(alignment, bytes), bytes);
    if (!allocated && bytes > 0)
        return ENOMEM;
    *block = allocated;
    return 0;
}
}
#endif
