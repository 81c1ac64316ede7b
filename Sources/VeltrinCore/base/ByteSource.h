#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrin {

// Bytes that can be read at any offset without holding them all: a file (the platform's
// RandomAccessFile) or bytes a test keeps in memory. A source that cannot be read at all has
// size 0. Reads do not change the source; an implementation says whether it is safe from
// several threads.
class ByteSource {
  public:
    virtual ~ByteSource() = default;

    virtual std::uint64_t size() const = 0;
    // Copies at most `into.size()` bytes from `offset` into `into` and returns how many it
    // copied: fewer only at the end of the bytes or when reading fails.
    virtual std::size_t readAt(std::uint64_t offset, std::span<unsigned char> into) const = 0;
};

}  // namespace veltrin
