/*
 * Wraps a packed four-byte-per-pixel buffer without copying it; a 3 × 2 image needs 24 bytes, 12
 * to a row.
 */
#include "VeltrinCore/base/PixelView.h"

#include <cassert>

namespace veltrin {

PixelView PixelView::packedRGBA(std::span<const std::uint8_t> bytes, std::int64_t width,
                                std::int64_t height) {
    assert(width >= 0 && height >= 0);
    assert(static_cast<std::int64_t>(bytes.size()) == width * height * 4);
    return {bytes.data(), width, height, width * 4, PixelLayout::rgba()};
}

}  // namespace veltrin
