#include "VeltrinMedia/image/GainMap.h"

#include <cstring>

#include "VeltrinMedia/image/Orientation.h"
#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin {

namespace GainMapPixelFormat {

std::optional<int> bytesPerPixel(std::uint32_t format) {
    if (format == bgra || format == rgba)
        return 4;
    if (format == l008)
        return 1;
    if (format == l016)
        return 2;
    return std::nullopt;
}

}  // namespace GainMapPixelFormat

namespace {

// Whether the rows hold `width` pixels of `pixelBytes` each and the bytes reach the last row's
// end; computed in 64 bits so that hostile sizes cannot wrap.
bool rowsFit(const GainMapInfo& info, int pixelBytes) {
    const auto& d = info.description;
    const std::int64_t used = std::int64_t(d.width) * pixelBytes;
    return d.bytesPerRow >= used &&
           std::int64_t(info.data.size()) >= used + std::int64_t(d.height - 1) * d.bytesPerRow;
}

}  // namespace

std::optional<GainMapInfo> turned(const GainMapInfo& info, int orientation) {
    const auto& d = info.description;
    const auto pixelBytes = GainMapPixelFormat::bytesPerPixel(d.pixelFormat);
    if (d.width < 1 || d.height < 1 || !pixelBytes || !rowsFit(info, *pixelBytes))
        return std::nullopt;
    // Four 8-bit channels turn as one 4-byte sample would: the pixel moves whole.
    const bool planar16 = *pixelBytes == 2;
    auto stored = PixelBuffer::make(d.width, d.height, *pixelBytes == 4 ? 4 : 1, planar16 ? 2 : 1);
    for (int y = 0; y < d.height; ++y)
        std::memcpy(stored.row(y), info.data.data() + std::size_t(y) * std::size_t(d.bytesPerRow),
                    stored.rowBytes());
    auto upright = Orientation::upright(stored, orientation);
    GainMapInfo result = info;
    result.description.width = upright.width;
    result.description.height = upright.height;
    result.description.bytesPerRow = static_cast<int>(upright.rowBytes());
    result.data = std::move(upright.bytes);
    return result;
}

}  // namespace veltrin
