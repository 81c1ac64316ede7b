#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrin {

// Where the red, green and blue samples of one 8-bit pixel lie, and how many bytes a pixel
// takes. Any further byte (alpha, padding) is never read by the measures.
struct PixelLayout {
    std::int64_t bytesPerPixel;
    std::array<std::int64_t, 3> offsets;  // of red, green and blue, in bytes from the pixel's start

    static constexpr PixelLayout rgba() { return {4, {0, 1, 2}}; }
    static constexpr PixelLayout rgb() { return {3, {0, 1, 2}}; }
    static constexpr PixelLayout bgra() { return {4, {2, 1, 0}}; }

    bool operator==(const PixelLayout&) const = default;
};

// A read-only view of an 8-bit raster that somebody else owns and keeps alive while the view is
// used: top row first, each row `rowBytes` apart (at least width × bytesPerPixel).
struct PixelView {
    const std::uint8_t* pixels;
    std::int64_t width;
    std::int64_t height;
    std::int64_t rowBytes;
    PixelLayout layout;

    // Packed interleaved R, G, B, A rows without padding. The buffer must hold exactly
    // width × height × 4 bytes (checked by assertion).
    static PixelView packedRGBA(std::span<const std::uint8_t> bytes, std::int64_t width,
                                std::int64_t height);

    // Sample of channel 0 (red), 1 (green) or 2 (blue) of the pixel in column x of row y.
    std::uint8_t sample(std::int64_t x, std::int64_t y, int channel) const {
        return pixels[y * rowBytes + x * layout.bytesPerPixel + layout.offsets[channel]];
    }
};

}  // namespace veltrin
