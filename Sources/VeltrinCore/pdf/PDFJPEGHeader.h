#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace veltrin {

// The facts of a JPEG's first frame header that decide whether the image ladder can re-encode
// it faithfully. Pure; safe from any thread.
struct PDFJPEGHeader {
    int width = 0;       // samples per line
    int height = 0;      // lines
    int components = 0;  // image components
    int precision = 0;   // bits per sample
    // "444", "422", "420" or "440" for three components whose second and third are sampled
    // 1×1; nothing otherwise.
    std::optional<std::string> sampling;
    bool progressive = false;  // a frame of marker C2

    // Walks the markers from FF D8 to the first frame header (C0–CF but C4, C8 and CC); nothing
    // for data of 4 bytes or fewer, without FF D8, with a malformed segment, or reaching an
    // end of image or start of scan first.
    static std::optional<PDFJPEGHeader> parse(std::span<const std::uint8_t> bytes);
    bool operator==(const PDFJPEGHeader&) const = default;
};

}  // namespace veltrin
