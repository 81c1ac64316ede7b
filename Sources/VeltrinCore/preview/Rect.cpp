/*
 * Computes new rectangles from edges rather than sizes, with one helper turning anything without
 * area into the empty rectangle at (0, 0).
 */
#include "VeltrinCore/preview/Rect.h"

#include <algorithm>
#include <cmath>

namespace veltrin {

namespace {

Rect spanning(double minX, double minY, double maxX, double maxY) {
    // Negated comparisons also catch NaN edges. Rectangles that merely touch share no area and
    // come out empty.
    if (!(maxX > minX) || !(maxY > minY))
        return {};
    return Rect::at(minX, minY, maxX - minX, maxY - minY);
}

}  // namespace

Rect Rect::intersection(const Rect& other) const {
    return spanning(std::max(minX(), other.minX()), std::max(minY(), other.minY()),
                    std::min(maxX(), other.maxX()), std::min(maxY(), other.maxY()));
}

Rect Rect::inset(double dx, double dy) const {
    return spanning(minX() + dx, minY() + dy, maxX() - dx, maxY() - dy);
}

Rect Rect::integral() const {
    // Without this, rounding would give a zero-width rectangle at x = 1.5 the edges 1 and 2, and
    // so an area.
    if (isEmpty())
        return {};
    return spanning(std::floor(minX()), std::floor(minY()), std::ceil(maxX()), std::ceil(maxY()));
}

bool Rect::contains(const Rect& other) const {
    if (isEmpty() || other.isEmpty())
        return false;
    return other.minX() >= minX() && other.minY() >= minY() && other.maxX() <= maxX() &&
           other.maxY() <= maxY();
}

}  // namespace veltrin
