/*
 * Allocates pixel buffers and derives new ones from them, by cutting out a region or changing the
 * sample size. Both go through `make`, so an allocation that fails reaches callers as a
 * VeltrinError rather than std::bad_alloc.
 */
#include "VeltrinMedia/image/PixelBuffer.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <new>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/ImageIOError.h"

namespace veltrin {

PixelBuffer PixelBuffer::make(int width, int height, int channels, int bytesPerSample) {
    assert(channels >= 1 && channels <= 4 && (bytesPerSample == 1 || bytesPerSample == 2));
    // Negative sides are refused like a failed allocation, while a side of 0 gives an empty
    // buffer.
    if (width < 0 || height < 0)
        throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
    std::uint64_t size = std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(channels) *
                         std::uint64_t(bytesPerSample);
    if (size > std::numeric_limits<std::ptrdiff_t>::max() / 2)
        throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
    PixelBuffer buffer{width, height, channels, bytesPerSample, {}};
    try {
        buffer.bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
    }
    return buffer;
}

PixelBuffer cropped(const PixelBuffer& pixels, const PixelRegion& region) {
    // The region must lie inside the image. Callers have to ensure it, because a build with NDEBUG
    // drops the assert and the copy would read outside the rows.
    assert(region.x >= 0 && region.y >= 0 && region.x + region.width <= pixels.width &&
           region.y + region.height <= pixels.height);
    auto result =
        PixelBuffer::make(region.width, region.height, pixels.channels, pixels.bytesPerSample);
    const auto offset = pixels.pixelBytes() * static_cast<std::size_t>(region.x);
    for (int y = 0; y < region.height; ++y)
        std::memcpy(result.row(y), pixels.row(region.y + y) + offset, result.rowBytes());
    return result;
}

// Takes the source by value, so a buffer that already has the right size is handed back without
// conversion.
PixelBuffer withSampleSize(PixelBuffer source, int bytesPerSample) {
    if (source.bytesPerSample == bytesPerSample)
        return source;
    auto result = PixelBuffer::make(source.width, source.height, source.channels, bytesPerSample);
    std::size_t samples = source.bytes.size() / static_cast<std::size_t>(source.bytesPerSample);
    for (std::size_t i = 0; i < samples; ++i) {
        if (bytesPerSample == 2) {
            // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 200
            // becomes 51400.
            std::uint16_t wide = static_cast<std::uint16_t>(source.bytes[i] * 257);
            std::memcpy(&result.bytes[2 * i], &wide, 2);
        } else {
            std::uint16_t wide;
            std::memcpy(&wide, &source.bytes[2 * i], 2);
            // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives
            // 255. A widened byte comes back unchanged.
            result.bytes[i] = static_cast<std::uint8_t>((wide * 255u + 32767u) / 65535u);
        }
    }
    return result;
}

}  // namespace veltrin
