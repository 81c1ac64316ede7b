#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrin {

// One anonymous private read-write memory mapping, so a whole image never sits on the heap;
// unmapped when its owner goes away. Throws "Could not allocate the image buffer." when the
// mapping is refused (a zero count included).
class MappedPixels {
  public:
    explicit MappedPixels(std::size_t count);
    ~MappedPixels();
    MappedPixels(MappedPixels&& other) noexcept;
    MappedPixels& operator=(MappedPixels&& other) noexcept;
    MappedPixels(const MappedPixels&) = delete;
    MappedPixels& operator=(const MappedPixels&) = delete;

    std::span<std::uint8_t> bytes() { return {data_, count_}; }
    std::span<const std::uint8_t> pixels() const { return {data_, count_}; }

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace veltrin
