#include "ssimulacra2/LargeBuffer.h"

#include <sys/mman.h>

#include <new>

namespace veltrin::ssimulacra2 {

void* mapLargeMemory(std::size_t bytes) {
    void* start = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // Only advice: without huge pages the memory works the same, with more page faults.
    madvise(start, bytes, MADV_HUGEPAGE);
    return start;
}

void unmapLargeMemory(void* start, std::size_t bytes) noexcept {
    munmap(start, bytes);
}

}  // namespace veltrin::ssimulacra2
