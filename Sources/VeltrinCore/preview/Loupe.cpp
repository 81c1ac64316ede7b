/*
 * Works out which part of a zoomed image a viewport shows, in image pixels, and converts
 * rectangles between scales and stored orientations. zooming, panned and resized compute an origin
 * without checking its range and build a new Loupe, whose constructor brings it into range through
 * normalised. visible feeds both decodeRect and needsDecode, so a caller can decode a larger area
 * once and ask again after each move.
 */
#include "VeltrinCore/preview/Loupe.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace veltrin {

namespace {

struct Axis {
    double image;
    double viewport;
    double origin;
};

// Halves round away from zero, as std::round does.
Axis normalised(Axis axis) {
    const double image = std::max(std::round(axis.image), 1.0);
    const double viewport = std::max(std::floor(axis.viewport), 1.0);
    // An image of 1000 in a viewport of 300 allows origins from 0 to 700, so 800 becomes 700.
    if (image > viewport)
        return {image, viewport,
                std::min(std::max(std::round(axis.origin), 0.0), image - viewport)};
    // A smaller image is centred and the given origin ignored: 100 in 301 gives -100, a margin
    // before the image.
    return {image, viewport, -std::floor((viewport - image) / 2)};
}

double ratio(double to, double from) {
    return from > 0 ? to / from : 1;
}

// Maps a point of the upright image back to the stored one, with orientations numbered as in EXIF;
// raw is the stored size, before any swap of sides.
Point storedPoint(double x, double y, int orientation, Size raw) {
    const double w = raw.width;
    const double h = raw.height;
    switch (orientation) {
        case 2:
            return {w - x, y};
        case 3:
            return {w - x, h - y};
        case 4:
            return {x, h - y};
        case 5:
            return {y, x};
        case 6:
            return {y, h - x};
        case 7:
            return {w - y, h - x};
        case 8:
            return {w - y, x};
        default:
            return {x, y};
    }
}

}  // namespace

Loupe::Loupe(Size imageSize, Size viewport, Point origin) {
    const auto x = normalised({imageSize.width, viewport.width, origin.x});
    const auto y = normalised({imageSize.height, viewport.height, origin.y});
    imageSize_ = {x.image, y.image};
    viewport_ = {x.viewport, y.viewport};
    origin_ = {x.origin, y.origin};
}

// Keeps the image point under the pointer in place: fitted width 500, image width 2000 and x 100
// give scale 4 and origin 300, so pixel 400 shows at 100. The width ratio serves both axes.
Loupe Loupe::zooming(Point point, Size fitted, Size imageSize) {
    const double scale = ratio(imageSize.width, fitted.width);
    return {imageSize, fitted, {point.x * scale - point.x, point.y * scale - point.y}};
}

Loupe Loupe::panned(Size delta) const {
    // Subtracted, because dragging right by 10 uncovers what lies 10 pixels further left.
    return {imageSize_, viewport_, {origin_.x - delta.width, origin_.y - delta.height}};
}

// Holds the centre: origin 300 and viewport 500 centre on 550; halving the image moves that to
// 275, and a viewport of 400 then starts at 75.
Loupe Loupe::resized(Size imageSize, Size viewport) const {
    const double x =
        (origin_.x + viewport_.width * 0.5) * ratio(imageSize.width, imageSize_.width) -
        viewport.width * 0.5;
    const double y =
        (origin_.y + viewport_.height * 0.5) * ratio(imageSize.height, imageSize_.height) -
        viewport.height * 0.5;
    return {imageSize, viewport, {x, y}};
}

Rect Loupe::visible() const {
    return Rect{origin_, viewport_}.intersection(Rect::bounds(imageSize_));
}

Rect Loupe::decodeRect() const {
    // The margin of one viewport on each side lets the view move that far before needsDecode asks
    // for more.
    return visible()
        .inset(-viewport_.width, -viewport_.height)
        .intersection(Rect::bounds(imageSize_))
        .integral();
}

bool Loupe::needsDecode(const std::optional<Rect>& decoded) const {
    return !decoded || !decoded->contains(visible());
}

Point Loupe::placement(const Rect& rect) const {
    return {rect.minX() - origin_.x, rect.minY() - origin_.y};
}

Rect Loupe::rect(const Rect& rect, Size from, Size to) {
    // Written as a negation so that NaN sizes also return the rectangle unscaled instead of
    // dividing by them.
    if (!(from.width > 0) || !(from.height > 0) || from == to)
        return rect;
    const double sx = to.width / from.width;
    const double sy = to.height / from.height;
    return Rect::at(rect.minX() * sx, rect.minY() * sy, rect.width() * sx, rect.height() * sy)
        .integral()
        .intersection(Rect::bounds(to));
}

Rect Loupe::rawRect(const Rect& oriented, int orientation, Size rawSize) {
    const auto a = storedPoint(oriented.minX(), oriented.minY(), orientation, rawSize);
    const auto b = storedPoint(oriented.maxX(), oriented.maxY(), orientation, rawSize);
    // Turning or mirroring can swap the corners, so the low one is found again: for orientation 6,
    // a at (20, 290) and b at (50, 240) give a 30 by 50 box at (20, 240).
    return Rect::at(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x),
                    std::abs(a.y - b.y));
}

Size Loupe::orientedSize(Size size, int orientation) {
    if (orientation >= 5 && orientation <= 8)
        return {size.height, size.width};
    return size;
}

}  // namespace veltrin
