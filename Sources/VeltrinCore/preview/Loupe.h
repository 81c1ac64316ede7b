#pragma once

#include <optional>

#include "VeltrinCore/preview/Rect.h"

namespace veltrin {

// The 100 % view over an upright image: one image pixel per view point. `origin` is the image
// pixel shown at the viewport's top-left corner. Every loupe is normalised on construction:
// the image size is whole (at least 1), the viewport whole (at least 1), and on each axis the
// origin keeps the viewport inside an image larger than it, or centres an image no larger
// than it (a negative origin). Plain value, usable from any thread.
class Loupe {
  public:
    Loupe(Size imageSize, Size viewport, Point origin);

    // The loupe that keeps the image spot under `point` in place when a fitted view of size
    // `fitted` (origin at the fitted image's top-left) switches to 100 %: the viewport is the
    // fitted size itself.
    static Loupe zooming(Point point, Size fitted, Size imageSize);

    Size imageSize() const { return imageSize_; }
    Size viewport() const { return viewport_; }
    Point origin() const { return origin_; }

    // The image moved with a pointer movement of `delta`.
    Loupe panned(Size delta) const;
    // The loupe for another image size and viewport with the same relative centre.
    Loupe resized(Size imageSize, Size viewport) const;

    // The image pixels on screen.
    Rect visible() const;
    // What to decode at full resolution: the visible pixels grown by one viewport on every
    // side, cut to the image and widened to whole pixels.
    Rect decodeRect() const;
    // Whether crops covering `decoded` (nothing when none are held) leave part of the view
    // uncovered.
    bool needsDecode(const std::optional<Rect>& decoded) const;
    // Where a crop covering `rect` of the image is drawn inside the viewport.
    Point placement(const Rect& rect) const;

    // `rect` in pixels of `from` mapped onto a picture of size `to` (the same picture at
    // another size), made whole and cut to `to`; unchanged when `from` has no area or equals
    // `to`.
    static Rect rect(const Rect& rect, Size from, Size to);
    // `oriented`, a rectangle of the upright picture, in the stored pixels of a file of size
    // `rawSize` that carries the EXIF orientation `orientation` (anything outside 2–8 is 1).
    static Rect rawRect(const Rect& oriented, int orientation, Size rawSize);
    // `size` with width and height swapped for the orientations 5–8.
    static Size orientedSize(Size size, int orientation);

    bool operator==(const Loupe&) const = default;

  private:
    Size imageSize_;
    Size viewport_;
    Point origin_;
};

}  // namespace veltrin
