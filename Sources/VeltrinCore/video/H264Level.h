#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace veltrin {

// One row of the H.264 standard's level limits (macroblocks of 16 × 16 pixels), with the
// High profile's bit-rate limit.
struct H264Level {
    std::string name;
    std::int64_t maxMacroblocksPerSecond;
    std::int64_t maxFrameMacroblocks;
    std::int64_t decodedPictureBufferMacroblocks;
    std::int64_t maxKbps;

    // "3.1", "4.1", "4.2", "5.1", "5.2", in this order.
    static const std::array<H264Level, 5>& table();
    // The macroblocks of one frame, each side rounded up to whole macroblocks.
    static std::int64_t frameMacroblocks(std::int64_t width, std::int64_t height);
    // The lowest level admitting the picture at the rate; "5.2" when none does.
    static const H264Level& smallest(std::int64_t width, std::int64_t height, double fps);

    bool operator==(const H264Level&) const = default;
};

}  // namespace veltrin
