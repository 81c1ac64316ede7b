#pragma once

#include <cstddef>
#include <memory>

namespace veltrin::ssimulacra2 {

// Maps `bytes` of anonymous, zeroed memory, on huge pages where the system allows it; throws
// std::bad_alloc when it cannot. Release it with unmapLargeMemory.
void* mapLargeMemory(std::size_t bytes);
void unmapLargeMemory(void* start, std::size_t bytes) noexcept;

// `count` values of a trivial type T for a whole image plane, all zero at first and released
// with the buffer. Its pages are only touched by the code that fills them: on a 12-megapixel
// frame, zero-filling fresh vectors page by page cost more than the metric itself. Move-only.
template <typename T>
class LargeBuffer {
  public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t count)
        : start_(count ? static_cast<T*>(mapLargeMemory(count * sizeof(T))) : nullptr,
                 Unmap{count * sizeof(T)}),
          count_(count) {}

    std::size_t size() const { return count_; }
    T* data() { return start_.get(); }
    const T* data() const { return start_.get(); }
    T& operator[](std::size_t i) { return start_.get()[i]; }
    const T& operator[](std::size_t i) const { return start_.get()[i]; }

  private:
    struct Unmap {
        std::size_t bytes = 0;
        void operator()(T* start) const noexcept { unmapLargeMemory(start, bytes); }
    };

    std::unique_ptr<T, Unmap> start_;
    std::size_t count_ = 0;
};

}  // namespace veltrin::ssimulacra2
