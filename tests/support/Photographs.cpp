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

}  // namespace veltrin::testing
