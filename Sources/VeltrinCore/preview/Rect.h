#pragma once

namespace veltrin {

// Comparison geometry: a point, a size and a rectangle in one coordinate space whose origin is
// the top-left corner and whose y grows downwards (view points or upright image pixels).

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    static Rect at(double x, double y, double width, double height) {
        return {{x, y}, {width, height}};
    }
    static Rect bounds(Size size) { return {{0, 0}, size}; }

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // No area: a width or height that is not above 0.
    bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }

    // The common part of two rectangles; the empty rectangle at (0, 0) when they do not overlap.
    Rect intersection(const Rect& other) const;
    // Moved in by dx on the left and right and by dy on the top and bottom (grown when
    // negative); the empty rectangle at (0, 0) when nothing is left.
    Rect inset(double dx, double dy) const;
    // The smallest rectangle with whole-number edges that holds this one: its minimum corner
    // rounded down, its maximum corner rounded up.
    Rect integral() const;
    // Whether `other` lies wholly inside; an empty rectangle contains nothing and is in none.
    bool contains(const Rect& other) const;

    bool operator==(const Rect&) const = default;
};

}  // namespace veltrin
