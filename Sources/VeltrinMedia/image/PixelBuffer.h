#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltrin {

// Pixels in memory, rows packed without padding, samples of 8 bits or of 16 bits in the
// machine's byte order. Channels: 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA (alpha last, not
// premultiplied).
struct PixelBuffer {
    int width = 0;
    int height = 0;
    int channels = 4;
    int bytesPerSample = 1;
    std::vector<std::uint8_t> bytes;

    // A zero-filled buffer; throws VeltrinError when the size cannot be held in memory.
    static PixelBuffer make(int width, int height, int channels, int bytesPerSample);

    std::size_t pixelBytes() const { return static_cast<std::size_t>(channels * bytesPerSample); }
    std::size_t rowBytes() const { return pixelBytes() * static_cast<std::size_t>(width); }
    std::uint8_t* row(int y) { return bytes.data() + rowBytes() * static_cast<std::size_t>(y); }
    const std::uint8_t* row(int y) const {
        return bytes.data() + rowBytes() * static_cast<std::size_t>(y);
    }

    bool operator==(const PixelBuffer&) const = default;
};

// A rectangle of whole pixels, origin at the top-left.
struct PixelRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRegion&) const = default;
};

// The pixels of `region`, which must lie inside `pixels`.
PixelBuffer cropped(const PixelBuffer& pixels, const PixelRegion& region);

// The same RGBA pixels with `bytesPerSample` (1 or 2) per sample: 8 → 16 bits multiplies by
// 257, 16 → 8 bits rounds to the nearest value. Pixels that already have that size are
// returned as they are, moved when given as a temporary.
PixelBuffer withSampleSize(PixelBuffer rgba, int bytesPerSample);

}  // namespace veltrin
