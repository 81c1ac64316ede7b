#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltrin {

// Reads big-endian numbers, four-character codes and box headers of the ISO base media file
// format at absolute offsets in bytes held by the caller (which must outlive the reader).
// Every read gives nothing when a requested byte lies outside the data or the offset is
// negative; nothing here throws.
class BoxReader {
  public:
    // One box header: its type, where it starts, where its payload starts and where it says it
    // ends (which may lie beyond the range it was read in).
    struct Box {
        std::string type;
        std::int64_t start = 0;
        std::int64_t payload = 0;
        std::int64_t end = 0;
    };

    explicit BoxReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::int64_t size() const { return static_cast<std::int64_t>(data_.size()); }
    // `size` bytes (0 to 8) as a big-endian number; a size of 0 gives 0.
    std::optional<std::uint64_t> uint(std::int64_t at, int size) const;
    std::optional<std::uint8_t> byte(std::int64_t at) const;
    // Four bytes decoded as ISO Latin-1, so any four bytes form a code (UTF-8 in the result).
    std::optional<std::string> fourCC(std::int64_t at) const;

    // The header of the box at `at` inside [at, rangeEnd): size 0 reaches to rangeEnd, size 1
    // takes a 64-bit size. Nothing when fewer than 8 bytes remain, a field cannot be read, the
    // header is invalid or does not fit in the range.
    std::optional<Box> box(std::int64_t at, std::int64_t rangeEnd) const;

    // Item id → item type of every "infe" box of version 2 or above in the payload
    // [begin, end) of an "iinf" box; a later entry for an id wins.
    std::map<std::uint32_t, std::string> itemTypes(std::int64_t begin, std::int64_t end) const;
    // Ids of the items whose data, located in this file by the "iloc" box whose payload starts
    // at `begin`, reach past `fileSize`, in "iloc" order; nothing when the box cannot be read.
    std::optional<std::vector<std::uint32_t>> itemsPastEnd(std::int64_t begin,
                                                           std::uint64_t fileSize) const;

  private:
    std::span<const std::uint8_t> data_;
};

}  // namespace veltrin
