#pragma once

#include <cstddef>
#include <memory>

namespace veltrin::ssimulacra2 {

// A span of anonymous memory for a whole image plane or more.
struct LargeMemory {
    void* start = nullptr;
    std::size_t bytes = 0;  // at least what was asked for
};

// At least `bytes` of memory with unspecified contents; throws std::bad_alloc when there is none.
// Memory given back is handed out again, not returned to the system: a judge makes and drops
// dozens of planes of a few sizes, and fresh memory is zeroed by the system page by page, which
// cost more than the metric's arithmetic on it. From 64 KB on, the memory lies on whole huge
// pages where the system allows them: a plane's vertical passes read dozens of rows at once, and
// on small pages their address translations cost more than the arithmetic.
LargeMemory takeLargeMemory(std::size_t bytes);
void giveLargeMemory(LargeMemory memory) noexcept;

// `count` values of a trivial type T for a whole image plane, unspecified until written, from
// takeLargeMemory and given back with the buffer. Move-only.
template <typename T>
class LargeBuffer {
  public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t count) : count_(count) {
        if (count != 0) {
            const LargeMemory memory = takeLargeMemory(count * sizeof(T));
            start_ = {static_cast<T*>(memory.start), GiveBack{memory.bytes}};
        }
    }

    std::size_t size() const { return count_; }
    T* data() { return start_.get(); }
    const T* data() const { return start_.get(); }
    T& operator[](std::size_t i) { return start_.get()[i]; }
    const T& operator[](std::size_t i) const { return start_.get()[i]; }

  private:
    struct GiveBack {
        std::size_t bytes = 0;
        void operator()(T* start) const noexcept { giveLargeMemory({start, bytes}); }
    };

    std::unique_ptr<T, GiveBack> start_;
    std::size_t count_ = 0;
};

}  // namespace veltrin::ssimulacra2
