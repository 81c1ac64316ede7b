/*
 * Turns stored pixels upright for an EXIF orientation and does arithmetic on orientations. Values
 * pass through `normalized` before use, so a bad one acts as 1. Turning moves pixels one at a time
 * to where `place` puts them; combining multiplies the 2×2 matrices instead and looks the product
 * up among the eight. Both tables describe the same turns and must change together.
 */
#include "VeltrinMedia/image/Orientation.h"

#include <array>
#include <cstring>

namespace veltrin::Orientation {

int normalized(int orientation) {
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

namespace {

// Each orientation as a 2×2 matrix acting on pixel offsets from the centre, y pointing down.
using Matrix = std::array<int, 4>;
// Row-major, indexed by orientation, with entry 0 only filling the unused slot. Entry 6, {0, -1,
// 1, 0}, sends the offset (x, y) to (-y, x), as case 6 of `place` does.
constexpr std::array<Matrix, 9> matrices = {{
    {0, 0, 0, 0},
    {1, 0, 0, 1},
    {-1, 0, 0, 1},
    {-1, 0, 0, -1},
    {1, 0, 0, -1},
    {0, 1, 1, 0},
    {0, -1, 1, 0},
    {0, -1, -1, 0},
    {0, 1, -1, 0},
}};

Matrix product(const Matrix& a, const Matrix& b) {
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
            a[2] * b[1] + a[3] * b[3]};
}

// Where the stored pixel (x, y) of a width × height image lands in the upright image.
struct Placement {
    int x;
    int y;
};

// `width` and `height` are the stored image's sides, not the upright one's. In a 4 × 3 image at
// orientation 6, the stored pixel (0, 0) lands at (2, 0) of the 3 × 4 result.
Placement place(int orientation, int x, int y, int width, int height) {
    switch (orientation) {
        case 2:
            return {width - 1 - x, y};
        case 3:
            return {width - 1 - x, height - 1 - y};
        case 4:
            return {x, height - 1 - y};
        case 5:
            return {y, x};
        case 6:
            return {height - 1 - y, x};
        case 7:
            return {height - 1 - y, width - 1 - x};
        case 8:
            return {y, width - 1 - x};
        default:
            return {x, y};
    }
}

}  // namespace

bool swapsSides(int orientation) {
    return normalized(orientation) >= 5;
}

PixelBuffer upright(const PixelBuffer& stored, int orientation) {
    orientation = normalized(orientation);
    if (orientation == 1)
        return stored;
    bool swap = swapsSides(orientation);
    auto result =
        PixelBuffer::make(swap ? stored.height : stored.width, swap ? stored.width : stored.height,
                          stored.channels, stored.bytesPerSample);
    // Whole pixels are copied as bytes, so channel count and sample size don't matter.
    std::size_t pixel = stored.pixelBytes();
    for (int y = 0; y < stored.height; ++y) {
        const std::uint8_t* source = stored.row(y);
        for (int x = 0; x < stored.width; ++x) {
            auto at = place(orientation, x, y, stored.width, stored.height);
            std::memcpy(result.row(at.y) + pixel * static_cast<std::size_t>(at.x),
                        source + pixel * static_cast<std::size_t>(x), pixel);
        }
    }
    return result;
}

int inverse(int orientation) {
    orientation = normalized(orientation);
    return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
}

int combined(int first, int second) {
    // The matrix applied first stands on the right. `first` 2 and `second` 6 give 7, while 6 and
    // then 2 give 5, so the arguments can't be swapped.
    auto both = product(matrices[static_cast<std::size_t>(normalized(second))],
                        matrices[static_cast<std::size_t>(normalized(first))]);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        if (matrices[static_cast<std::size_t>(orientation)] == both)
            return orientation;
    }
    // The product of two of the eight matrices is again one of them, so the loop finds a match
    // before this.
    return 1;
}

}  // namespace veltrin::Orientation
