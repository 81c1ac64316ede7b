#include "VeltrinCore/sound/Fourier.h"

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

namespace veltrin::Fourier {

namespace {

void reorder(std::vector<std::complex<double>>& values) {
    const std::size_t count = values.size();
    for (std::size_t i = 1, j = 0; i < count; ++i) {
        std::size_t bit = count >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(values[i], values[j]);
    }
}

}  // namespace

void transform(std::vector<std::complex<double>>& values, bool inverse) {
    const std::size_t count = values.size();
    assert((count & (count - 1)) == 0);
    reorder(values);
    const double sign = inverse ? 1 : -1;
    for (std::size_t length = 2; length <= count; length <<= 1) {
        const double angle = sign * 2 * std::numbers::pi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < count; start += length) {
            std::complex<double> turn(1);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const auto even = values[start + k];
                const auto odd = values[start + k + length / 2] * turn;
                values[start + k] = even + odd;
                values[start + k + length / 2] = even - odd;
                turn *= step;
            }
        }
    }
    if (inverse)
        for (auto& value : values)
            value /= static_cast<double>(count);
}

std::size_t sizeFor(std::size_t count) {
    std::size_t size = 1;
    while (size < count)
        size <<= 1;
    return size;
}

}  // namespace veltrin::Fourier
