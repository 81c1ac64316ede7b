#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Reading and writing the second image of a JPEG's Multi-Picture Format index (CIPA DC-007),
// where a gain-map JPEG travels with its primary image. Every function reads only inside the
// bytes it is given and answers nothing for anything malformed; none throws.
namespace veltrin::GainMapJPEG {

using Bytes = std::vector<std::uint8_t>;

// Offsets [begin, end) into a JPEG's bytes.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// One marker segment with a length field.
struct Segment {
    // The byte after 0xFF: 0xE0 for APP0, 0xE2 for APP2.
    std::uint8_t marker = 0;
    // Offset of the segment's 0xFF byte.
    std::size_t start = 0;
    // What follows the marker and the length field, up to the segment's end.
    ByteRange body;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// The marker segments between the start-of-image and the first start-of-scan, which is not
// included. Nothing when the bytes do not begin with 0xFF 0xD8, when a segment boundary holds
// no 0xFF, when a length is below 2 or runs past the end, or when the bytes end before a
// start-of-scan. Fill bytes and stand-alone markers are not skipped.
std::optional<std::vector<Segment>> segments(std::span<const std::uint8_t> jpeg);

// The bytes of the second image that the first MPF segment's index lists, when they lie
// within `jpeg` and form a whole JPEG (0xFF 0xD8 … 0xFF 0xD9); nothing otherwise.
std::optional<Bytes> secondaryImage(std::span<const std::uint8_t> jpeg);

// `primary` with its JFIF APP0 segment extended by "AMPF", a 90-byte APP2 MPF index right
// after it listing the primary and `gainMap`, the rest of the primary unchanged and then
// `gainMap` appended: 94 bytes more than both inputs together. Nothing unless the primary's
// first segment is a JFIF APP0, or when a length would not fit its field (an APP0 body over
// 65,529 bytes, or sizes over 32 bits).
std::optional<Bytes> attaching(std::span<const std::uint8_t> gainMap,
                               std::span<const std::uint8_t> primary);

// The low 32 bits of `value`, most significant byte first.
std::array<std::uint8_t, 4> be32(std::int64_t value);

}  // namespace veltrin::GainMapJPEG
