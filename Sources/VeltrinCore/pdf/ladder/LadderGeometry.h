#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/pdf/PDFImagePlacements.h"

// Where the in-place ladder's judge cuts its crops and tiles out of a rendered page, and how it
// names them in the image report. Pure; safe from any thread.
namespace veltrin::LadderGeometry {

// A rectangle of whole pixels in a page raster, y counted downwards from the top.
struct Rect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Rect&) const = default;
};

// A page drawn at one resolution: the map from default user space into points of the turned
// page (y up, origin at its lower left), and the raster's size in pixels.
struct Page {
    PDFImagePlacements::Matrix transform{1, 0, 0, 1, 0, 0};
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The page whose media box is {x0, y0, x1, y1} and rotation `degrees` (a multiple of 90),
// turned as displayed and drawn at `dpi`; the raster sides are truncated toward zero.
Page page(const std::array<double, 4>& mediaBox, int degrees, int dpi);

// The crop around a drawing: its box mapped into the raster, widened by `padding` pixels and
// clamped to the raster; nothing when it is under 8 pixels on a side.
std::optional<Rect> crop(const PDFImagePlacements::Placement& drawing, const Page& page, int dpi,
                         std::int64_t padding);

// The judge's tiles of a crop, inside it, rows outer.
std::vector<Rect> tiles(const Rect& crop);

// "p<page> <dpi>dpi <width>x<height>".
std::string cropLabel(int page, int dpi, const Rect& crop);
// "p<page> <dpi>dpi x<x> y<y> <w>x<h> ba <butteraugli> s2 <ssimulacra2>", the tile in page
// pixels and the scores as their shortest decimal text (100 as "100.0").
std::string worstTile(int page, int dpi, const Rect& tile, double butteraugli, double ssimulacra2);
// The shortest decimal text that reads back as `value`, with ".0" for whole numbers.
std::string shortestText(double value);

}  // namespace veltrin::LadderGeometry
