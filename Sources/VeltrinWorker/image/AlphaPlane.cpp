/*
 * Reduces an image's transparency to one byte per pixel and compares two images by those planes.
 * Both comparison overloads end in the same test, which treats a missing plane as equal to a fully
 * opaque one.
 */
#include "VeltrinWorker/image/AlphaPlane.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

namespace {

std::uint8_t alphaAt(const PixelBuffer& image, std::size_t pixel) {
    // Alpha is the last sample of a pixel, so its address is the pixel's end less one sample: with
    // 8-byte pixels of 2-byte samples, pixel 0 reads at offset 6.
    const auto* sample = image.bytes.data() + (pixel + 1) * image.pixelBytes() -
                         static_cast<std::size_t>(image.bytesPerSample);
    if (image.bytesPerSample == 1)
        return *sample;
    std::uint16_t wide;
    // Copied rather than read through a cast pointer, since the byte buffer promises no 16-bit
    // alignment.
    std::memcpy(&wide, sample, 2);
    // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives 255.
    return static_cast<std::uint8_t>((wide * 255u + 32767u) / 65535u);
}

bool isOpaque(const std::vector<std::uint8_t>& plane) {
    return std::all_of(plane.begin(), plane.end(), [](std::uint8_t a) { return a == 255; });
}

}  // namespace

std::optional<std::vector<std::uint8_t>> alphaPlane(const PixelBuffer& image, bool hasAlpha) {
    if (!hasAlpha || (image.channels != 2 && image.channels != 4))
        return std::nullopt;
    const auto count =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    std::vector<std::uint8_t> plane;
    try {
        plane.resize(count);
    } catch (const std::bad_alloc&) {
        throw VeltrinError(FailureKind::internal,
                           "Transparency validation could not allocate its image buffer.");
    }
    for (std::size_t i = 0; i < count; ++i)
        plane[i] = alphaAt(image, i);
    return plane;
}

bool alphaMatches(const PixelBuffer& first, bool firstHasAlpha, const PixelBuffer& second,
                  bool secondHasAlpha) {
    auto one = alphaPlane(first, firstHasAlpha);
    auto other = alphaPlane(second, secondHasAlpha);
    // Vector equality also compares lengths.
    if (one && other)
        return *one == *other;
    if (one)
        return isOpaque(*one);
    if (other)
        return isOpaque(*other);
    return true;
}

bool alphaMatches(const DecodedImage& first, const DecodedImage& second) {
    return alphaMatches(first.pixels, first.hasAlpha(), second.pixels, second.hasAlpha());
}

}  // namespace veltrin
