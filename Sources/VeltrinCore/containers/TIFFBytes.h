#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace veltrin {

// Reads the numbers and directory entries of a TIFF stream (as EXIF and maker notes hold them)
// in one byte order, inside one span: every read that would leave the span gives nothing.
class TIFFBytes {
  public:
    TIFFBytes(std::span<const std::uint8_t> data, bool littleEndian)
        : data_(data), little_(littleEndian) {}

    // The byte order named by the two bytes at `at` ("II" little-endian, "MM" big-endian);
    // nothing for any other pair.
    static std::optional<TIFFBytes> ordered(std::span<const std::uint8_t> data, std::size_t at);

    // The TIFF stream of EXIF data, which may begin with "Exif\0\0" or directly with the TIFF
    // header; nothing without a byte order and the number 42.
    static std::optional<TIFFBytes> exif(std::span<const std::uint8_t> data);

    // The bytes read, from the TIFF header on; offsets count from their start.
    std::span<const std::uint8_t> bytes() const { return data_; }

    // The offset of the first directory, read from the header.
    std::optional<std::uint32_t> firstDirectory() const { return read(4, 4); }

    // The unsigned number of `size` bytes (1–4) at `at`.
    std::optional<std::uint32_t> read(std::uint64_t at, int size) const;

    struct Entry {
        std::uint64_t at;  // where the 12-byte entry starts
        std::uint16_t type;
        std::uint32_t count;
        std::uint32_t value;  // the value or offset field, read as 4 bytes
    };

    // The first entry with `tag` in the directory at `directory`; nothing when there is none or
    // the directory runs out of the span before it.
    std::optional<Entry> entry(std::uint64_t directory, std::uint16_t tag) const;

    // The value of a rational or signed rational entry with `tag`, read at its offset from the
    // start of the span; nothing for another type or a zero denominator.
    std::optional<double> rational(std::uint64_t directory, std::uint16_t tag) const;

  private:
    std::span<const std::uint8_t> data_;
    bool little_;
};

}  // namespace veltrin
