#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrin {

// Decoded pixels, 8 bits per channel, interleaved RGB or RGBA, rows packed without padding.
struct RGBImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool hasAlpha = false;
    std::vector<std::uint8_t> pixels;
    // The embedded ICC profile, empty when the image has none.
    std::string iccProfile;

    std::size_t channels() const { return hasAlpha ? 4 : 3; }
    std::size_t rowBytes() const { return width * channels(); }
};

}  // namespace veltrin
