#include "ssimulacra2/LargeBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

namespace veltrin::ssimulacra2 {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Buffers from this size on come from the arena: a plane, and the bands of rows that stand in
// for one, which are taken and given back many times over in one run.
constexpr std::size_t kArenaSmallest = std::size_t(64) << 10;

// Address space set aside for the arena's buffers: far more than any image
// the judges are given needs. Only what is handed out becomes memory.
constexpr std::size_t kReserved = std::size_t(64) << 30;

// Buffers in the arena start on page boundaries.
constexpr std::size_t kPage = 4096;

std::size_t roundedUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

// Buffers of kArenaSmallest or more come from one span of address space on huge pages, packed
// at the lowest free addresses. The memory touched so stays near the most the program holds at
// once, so the system zeroes little fresh memory; and a plane's vertical passes read dozens of
// rows at once, whose address translations on small pages cost more than the arithmetic.
class HugePageArena {
  public:
    // `bytes` (a multiple of kPage) at the lowest free address, or null when the span is full or
    // cannot be set aside.
    char* take(std::size_t bytes) {
        if (base_ == nullptr && !reserve()) {
            return nullptr;
        }
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            if (it->bytes >= bytes) {
                const std::size_t offset = it->offset;
                it->offset += bytes;
                it->bytes -= bytes;
                if (it->bytes == 0) {
                    free_.erase(it);
                }
                return base_ + offset;
            }
        }
        // Grow the used part, starting in a free span that ends where it ends; the writable part
        // grows by whole huge pages.
        const bool joinsLast = !free_.empty() && free_.back().offset + free_.back().bytes == used_;
        const std::size_t offset = joinsLast ? free_.back().offset : used_;
        const std::size_t writable = roundedUp(offset + bytes, kHugePage);
        if (writable > kReserved) {
            return nullptr;
        }
        if (writable > writable_) {
            if (mprotect(base_ + writable_, writable - writable_, PROT_READ | PROT_WRITE) != 0) {
                return nullptr;
            }
            // Only advice: without huge pages the memory works the same, more slowly.
            madvise(base_ + writable_, writable - writable_, MADV_HUGEPAGE);
            writable_ = writable;
        }
        if (joinsLast) {
            free_.pop_back();
        }
        used_ = offset + bytes;
        return base_ + offset;
    }

    // Takes back what take gave; false for memory from elsewhere.
    bool give(char* start, std::size_t bytes) noexcept {
        if (base_ == nullptr || start < base_ || start >= base_ + kReserved) {
            return false;
        }
        Span span{std::size_t(start - base_), bytes};
        auto next =
            std::lower_bound(free_.begin(), free_.end(), span,
                             [](const Span& a, const Span& b) { return a.offset < b.offset; });
        if (next != free_.end() && span.offset + span.bytes == next->offset) {
            span.bytes += next->bytes;
            next = free_.erase(next);
        }
        if (next != free_.begin() &&
            std::prev(next)->offset + std::prev(next)->bytes == span.offset) {
            std::prev(next)->bytes += span.bytes;
            return true;
        }
        try {
            free_.insert(next, span);
        } catch (...) {
            // Without room to note it, the span is lost to this program, not to the system.
            madvise(start, bytes, MADV_DONTNEED);
        }
        return true;
    }

  private:
    struct Span {
        std::size_t offset = 0;
        std::size_t bytes = 0;
    };

    bool reserve() {
        void* start = mmap(nullptr, kReserved + kHugePage, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (start == MAP_FAILED) {
            return false;
        }
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        base_ = static_cast<char*>(start) + (kHugePage - address % kHugePage) % kHugePage;
        return true;
    }

    char* base_ = nullptr;
    std::size_t used_ = 0;      // all handed out lies below
    std::size_t writable_ = 0;  // used_ rounded up to whole huge pages
    std::vector<Span> free_;    // by address, all below used_
};

// Smaller buffers, and large ones when the arena cannot hold them, have mappings of their own.
LargeMemory mapped(std::size_t bytes) {
    void* start = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return {start, bytes};
}

class Memory {
  public:
    LargeMemory take(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        if (bytes >= kArenaSmallest) {
            const std::size_t pages = roundedUp(bytes, kPage);
            if (char* start = arena_.take(pages)) {
                return {start, pages};
            }
        }
        return mapped(bytes);
    }

    void give(LargeMemory memory) noexcept {
        std::lock_guard lock(mutex_);
        if (!arena_.give(static_cast<char*>(memory.start), memory.bytes)) {
            munmap(memory.start, memory.bytes);
        }
    }

  private:
    std::mutex mutex_;
    HugePageArena arena_;
};

Memory& memory() {
    static Memory* instance = new Memory;  // never destroyed: buffers may outlive statics
    return *instance;
}

}  // namespace

LargeMemory takeLargeMemory(std::size_t bytes) {
    return memory().take(bytes);
}

void giveLargeMemory(LargeMemory memory) noexcept {
    ssimulacra2::memory().give(memory);
}

}  // namespace veltrin::ssimulacra2
