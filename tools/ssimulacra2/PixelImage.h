#pragma once

#include <cstdint>
#include <filesystem>

#include "ssimulacra2/LargeBuffer.h"

namespace veltrin::ssimulacra2 {

// Decoded samples of one image exactly as stored: gray, gray + alpha, RGB or RGBA, interleaved,
// top row first, each sample in 0...maxValue. Colour samples are sRGB-encoded; alpha is linear
// coverage, not premultiplied.
struct PixelImage {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
    std::uint32_t maxValue = 255;
    LargeBuffer<std::uint16_t> samples;

    bool hasAlpha() const { return channels == 2 || channels == 4; }
};

// Reads a PNG (8 or 16 bits, any colour type), a binary PPM (P6) or a binary PGM (P5), chosen by
// the file's first bytes. Throws JudgeError with one sentence naming the file when it cannot be
// opened, has another format, or is truncated or corrupt.
PixelImage readPixelImage(const std::filesystem::path& path);

}  // namespace veltrin::ssimulacra2
