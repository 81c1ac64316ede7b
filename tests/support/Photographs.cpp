#include "Photographs.h"

#include <algorithm>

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

PixelBuffer opaqueRGB(const PixelBuffer& rgba) {
    auto rgb = PixelBuffer::make(rgba.width, rgba.height, 3, 1);
    for (std::size_t pixel = 0; pixel * 4 < rgba.bytes.size(); ++pixel)
        std::copy_n(&rgba.bytes[pixel * 4], 3, &rgb.bytes[pixel * 3]);
    return rgb;
}

}  // namespace veltrin::testing
