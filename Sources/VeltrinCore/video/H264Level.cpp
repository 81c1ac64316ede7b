/*
 * Finds the first row, in a table ordered from the lowest level to the highest, that covers a
 * picture's macroblocks both per frame and per second.
 */
#include "VeltrinCore/video/H264Level.h"

namespace veltrin {

const std::array<H264Level, 5>& H264Level::table() {
    static const std::array<H264Level, 5> levels{{
        {"3.1", 108'000, 3'600, 18'000, 17'500},
        {"4.1", 245'760, 8'192, 32'768, 62'500},
        {"4.2", 522'240, 8'704, 34'816, 62'500},
        {"5.1", 983'040, 36'864, 184'320, 300'000},
        {"5.2", 2'073'600, 36'864, 184'320, 300'000},
    }};
    return levels;
}

std::int64_t H264Level::frameMacroblocks(std::int64_t width, std::int64_t height) {
    // Adding 15 rounds up: 1920 x 1080 gives 120 * 68 = 8160.
    return ((width + 15) / 16) * ((height + 15) / 16);
}

const H264Level& H264Level::smallest(std::int64_t width, std::int64_t height, double fps) {
    auto count = frameMacroblocks(width, height);
    // 1920 x 1080 at 60 fps needs 489,600 macroblocks a second, past 4.1's 245,760, so 4.2 is
    // returned.
    for (const auto& level : table()) {
        if (level.maxFrameMacroblocks >= count &&
            static_cast<double>(level.maxMacroblocksPerSecond) >= fps * static_cast<double>(count))
            return level;
    }
    return table().back();
}

}  // namespace veltrin
