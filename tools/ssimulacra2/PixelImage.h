#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "ssimulacra2/LargeBuffer.h"

namespace veltrin::ssimulacra2 {

// Decoded samples of one image exactly as stored: gray, gray + alpha, RGB or RGBA, interleaved,
// top row first, each sample in 0...maxValue. Colour samples are sRGB-encoded; alpha is linear
// coverage, not premultiplied.
//
// Samples of 8 bits with a maximum of 255 stay bytes (`bytes`), read in place from the mapped
// file where it holds them as they are (a binary PPM or PGM): a judge's memory is mostly what it
// touches, and fresh memory costs the system more than the metric's arithmetic on it. Other
// samples are widened to 16 bits (`samples`, and `bytes` is null).
struct PixelImage {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
    std::uint32_t maxValue = 255;
    LargeBuffer<std::uint16_t> samples;
    const std::uint8_t* bytes = nullptr;
    // What keeps `bytes` valid: a decoded buffer or the mapped file.
    std::shared_ptr<const void> byteOwner;

    bool hasAlpha() const { return channels == 2 || channels == 4; }

    // Sample i of the interleaved samples.
    std::uint32_t sample(std::size_t i) const { return bytes ? bytes[i] : samples[i]; }

    // Calls visit with a pointer to the interleaved samples, of std::uint8_t or std::uint16_t.
    template <typename Visit>
    decltype(auto) withSamples(const Visit& visit) const {
        return bytes ? visit(bytes) : visit(static_cast<const std::uint16_t*>(samples.data()));
    }
};

// Reads a PNG (8 or 16 bits, any colour type), a binary PPM (P6) or a binary PGM (P5), chosen by
// the file's first bytes. Throws JudgeError with one sentence naming the file when it cannot be
// opened, has another format, or is truncated or corrupt.
PixelImage readPixelImage(const std::filesystem::path& path);

}  // namespace veltrin::ssimulacra2
