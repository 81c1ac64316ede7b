/*
 * Converts 8-bit pixels to sRGB in bands of rows, holding 16-bit samples only for the bands in
 * progress. Each band is widened, converted with its own profile and rounded with noise straight
 * into its rows of the shared result. The noise depends on a pixel's place in the whole image, so
 * the way the image is cut into bands leaves no trace in it.
 */
#include "VeltrinMedia/colour/DitheredSRGB.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "VeltrinCore/base/ConcurrentPerform.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/image/ImageIOError.h"

namespace veltrin {

namespace {

// A quarter of a million pixels a band: enough bands to keep every processor busy, each large
// enough that building its transform costs little next to converting it.
constexpr std::int64_t bandPixels = 1 << 18;

// The published 32-bit integer hash lowbias32.
std::uint32_t lowbias32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

// Mixed into the pixel's hash so that its three channels round with different noise.
constexpr std::array<std::uint32_t, 3> channelSeeds = {0, 0x04F9FFB7u, 0x09F3FF6Eu};

std::uint8_t rounded(std::uint16_t value, std::uint32_t noise) {
    // The product needs 64 bits. A value of 0x8000 scales to 127 × 65536 + 32895, so it becomes
    // 128 when the noise is at least 32641 and 127 otherwise. 0xFFFF scales to 255 × 65536, and
    // the largest noise still leaves it at 255.
    std::uint64_t scaled = std::uint64_t(value) * 0xFF0000u / 0xFFFFu;
    return static_cast<std::uint8_t>((scaled + noise) >> 16);
}

PixelBuffer widened(std::span<const std::uint8_t> rgba, int width, int firstRow, int rows) {
    auto band = PixelBuffer::make(width, rows, 4, 2);
    auto from = rgba.subspan(std::size_t(firstRow) * std::size_t(width) * 4, band.bytes.size() / 2);
    for (std::size_t i = 0; i < from.size(); ++i) {
        // Multiplying by 257 repeats the byte, 0xAB becoming 0xABAB, so 255 reaches exactly 65535.
        auto wide = static_cast<std::uint16_t>(from[i] * 257);
        std::memcpy(&band.bytes[2 * i], &wide, 2);
    }
    return band;
}

}  // namespace

void ditherTo8Bits(const PixelBuffer& srgb16, int firstRow, std::uint8_t* destination) {
    for (int y = 0; y < srgb16.height; ++y) {
        // Counted from the top of the image, not of the band; otherwise the noise would repeat in
        // every band.
        auto i = static_cast<std::uint32_t>(firstRow + y);
        const std::uint8_t* row = srgb16.row(y);
        for (int x = 0; x < srgb16.width; ++x, destination += 4) {
            std::uint32_t hash = (static_cast<std::uint32_t>(x) * 73856093u) ^ (i * 19349663u);
            for (std::size_t c = 0; c < 3; ++c) {
                std::uint16_t value;
                std::memcpy(&value, row + 8 * x + 2 * c, 2);
                destination[c] = rounded(value, lowbias32(hash ^ channelSeeds[c]) & 0xFFFFu);
            }
            destination[3] = 255;
        }
    }
}

PixelBuffer ditheredSRGB(std::span<const std::uint8_t> rgba, int width, int height,
                         const ColourProfile& colours) {
    auto result = PixelBuffer::make(width, height, 4, 1);
    // A width of 1000 gives 262 rows a band, so 1000 rows make 4 bands, the last with 214. An
    // image wider than bandPixels still gets one row a band, and a width of 0 does not divide by
    // zero.
    const int bandRows =
        static_cast<int>(std::max<std::int64_t>(1, bandPixels / std::max(width, 1)));
    const auto bands = static_cast<std::size_t>((height + bandRows - 1) / bandRows);
    // An lcms2 profile serves one thread at a time, so every band reads a copy of its own.
    const auto icc = colours.iccData();
    concurrentPerform(bands, [&](std::size_t band) {
        const int firstRow = static_cast<int>(band) * bandRows;
        const int rows = std::min(bandRows, height - firstRow);
        auto own = ColourProfile::fromICC(icc);
        if (!own)
            throw VeltrinError(FailureKind::internal, ImageIOError::colours);
        auto converted = ColourConversion::toSRGB(widened(rgba, width, firstRow, rows), *own, 2);
        // Bands write to separate rows of the result, so they need no lock.
        ditherTo8Bits(converted, firstRow, result.row(firstRow));
    });
    return result;
}

}  // namespace veltrin
