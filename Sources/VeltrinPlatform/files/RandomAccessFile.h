#pragma once

#include <filesystem>

#include "VeltrinCore/base/ByteSource.h"
#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin {

// A file opened for reading at any offset. A file that cannot be opened or measured reads as
// no bytes (size 0), so a check over it finds nothing; a failed read returns fewer bytes.
// Reads use pread, so several threads may read one file at once.
class RandomAccessFile final : public ByteSource {
  public:
    explicit RandomAccessFile(const std::filesystem::path& path);

    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::span<unsigned char> into) const override;

  private:
    FileDescriptor file_;
    std::uint64_t size_ = 0;
};

}  // namespace veltrin
