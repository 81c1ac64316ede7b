/*
 * Reads size, precision, component count and chroma sampling from a JPEG without decoding it.
 * parse steps from segment to segment and, at the first frame marker, passes that position to
 * frameHeader. The helpers index the bytes without checks, so they depend on parse having shown
 * that the segment lies inside the data and on frameHeader having compared its length with the
 * component count.
 */
#include "VeltrinCore/pdf/PDFJPEGHeader.h"

namespace veltrin {

namespace {

int bigEndian(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] << 8 | b[at + 1];
}

// Component records take three bytes each from frame + 9, so the sampling bytes lie at 10, 13 and
// 16. The high half is the horizontal factor and the low half the vertical: 0x21 is two across and
// one down, "422".
std::optional<std::string> samplingOf(std::span<const std::uint8_t> b, std::size_t frame,
                                      int components) {
    if (components != 3 || b[frame + 13] != 0x11 || b[frame + 16] != 0x11)
        return std::nullopt;
    switch (b[frame + 10]) {
        case 0x11:
            return "444";
        case 0x21:
            return "422";
        case 0x22:
            return "420";
        case 0x12:
            return "440";
        default:
            return std::nullopt;
    }
}

// The frame header whose marker byte lies at `i` and whose segment has length `length`.
std::optional<PDFJPEGHeader> frameHeader(std::span<const std::uint8_t> b, std::size_t i,
                                         int length) {
    // Eight bytes reach just to the component count at i + 8. Each component adds three, so three
    // components need a length of at least 17.
    if (length < 8)
        return std::nullopt;
    int components = b[i + 8];
    if (components == 0 || length < 3 * components + 8)
        return std::nullopt;
    return PDFJPEGHeader{bigEndian(b, i + 6),          bigEndian(b, i + 4), components, b[i + 3],
                         samplingOf(b, i, components), b[i] == 0xC2};
}

// C4, C8 and CC lie in the range but do not start a frame.
bool isFrameMarker(std::uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

}  // namespace

std::optional<PDFJPEGHeader> PDFJPEGHeader::parse(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n <= 4 || b[0] != 0xFF || b[1] != 0xD8)
        return std::nullopt;
    std::size_t i = 2;
    while (i + 3 < n) {
        if (b[i] != 0xFF)
            return std::nullopt;
        // A marker may be preceded by any number of FF fill bytes; i ends on the marker byte
        // itself.
        while (i < n && b[i] == 0xFF)
            ++i;
        if (i >= n)
            return std::nullopt;
        std::uint8_t m = b[i];
        // These markers stand alone, with no length to read.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            ++i;
            continue;
        }
        if (m == 0xD9 || m == 0xDA || i + 2 >= n)
            return std::nullopt;
        int length = bigEndian(b, i + 1);
        // The length counts its own two bytes but not the marker: with the marker byte at 3 and a
        // length of 16, the next segment starts at 20. A length below 2 is malformed and is turned
        // down before end is used.
        std::size_t end = i + 1 + static_cast<std::size_t>(length);
        if (length < 2 || end > n)
            return std::nullopt;
        if (isFrameMarker(m))
            return frameHeader(b, i, length);
        i = end;
    }
    return std::nullopt;
}

}  // namespace veltrin
