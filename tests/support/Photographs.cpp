#include "Photographs.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "VeltrinMedia/image/ImageSource.h"

namespace veltrin::testing {

PixelBuffer astronautCut(int width, int height, int left, int top) {
    static const auto whole = ImageSource::open(astronautPhotograph).decodeRGBA8();
    auto cut = PixelBuffer::make(width, height, 4, 1);
    for (int y = 0; y < height; ++y)
        std::copy_n(whole.row(top + y) + left * 4, width * 4, cut.row(y));
    return cut;
}

std::string astronautProfile() {
    return ImageSource::open(astronautPhotograph).properties().iccProfile;
}

std::string withProfileOf(const std::string& png, std::size_t profileBytes) {
    const std::vector<Bytef> zeros(profileBytes, 0);
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(zeros.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packedSize, zeros.data(), static_cast<uLong>(zeros.size()), 9);
    std::string body = std::string("icc\0\0", 5) +
                       std::string(reinterpret_cast<const char*>(packed.data()), packedSize);
    auto bigEndian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    const std::string typed = "iCCP" + body;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    // The signature and the 25-byte header chunk come first.
    return png.substr(0, 33) + bigEndian(static_cast<std::uint32_t>(body.size())) + typed +
           bigEndian(crc) + png.substr(33);
}

PixelBuffer opaqueRGB(const PixelBuffer& rgba) {
    auto rgb = PixelBuffer::make(rgba.width, rgba.height, 3, 1);
    for (std::size_t pixel = 0; pixel * 4 < rgba.bytes.size(); ++pixel)
        std::copy_n(&rgba.bytes[pixel * 4], 3, &rgb.bytes[pixel * 3]);
    return rgb;
}

}  // namespace veltrin::testing
