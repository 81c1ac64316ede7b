#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VeltrinMedia/image/PixelBuffer.h"

class OutputDev;
class PDFDoc;

namespace veltrin {

class DrawingWatch;

// One PDF opened by poppler for drawing its pages and reading their text. Pages are drawn for
// their media box with their own rotation, on opaque white, so pixels are the same whether
// read as straight or premultiplied RGBA. Every drawing and text reading is bounded: it throws
// VeltrinError ("Could not draw a PDF page.") instead of finishing when `stop` says so, or
// when the page draws an image over 40,000,000 pixels or 400,000,000 image pixels in all. A
// renderer is never used by two threads at once: open one per thread.
class PDFRenderer {
  public:
    // Nothing when poppler cannot open the document or it is encrypted. `stop` (may be empty)
    // is asked about every eleven content operators while a page is drawn or read.
    static std::optional<PDFRenderer> open(const std::filesystem::path& pdf,
                                           std::function<bool()> stop = {});
    PDFRenderer(PDFRenderer&&) noexcept;
    PDFRenderer& operator=(PDFRenderer&&) noexcept;
    ~PDFRenderer();

    int pageCount() const;
    // The text of the page at `index` (from 0) in reading order; empty without text.
    std::string text(int index) const;
    // The page's media box in points, turned by its rotation: width, height; (0, 0) for a box
    // of no finite size (a number no double holds), which no page can be drawn at.
    std::pair<double, double> size(int index) const;
    // The page scaled by `scale` (never enlarged past it) into RGBA.
    PixelBuffer render(int index, double scale) const;
    // The page's media box {x0, y0, x1, y1} in default user space and its rotation in degrees
    // (0, 90, 180 or 270), as drawn by render().
    std::pair<std::array<double, 4>, int> mediaBox(int index) const;
    // The part `region` of the page drawn `width` × `height` pixels large (each axis scaled on
    // its own), white wherever the region leaves the page: a 100 % crop of a page.
    PixelBuffer renderRegion(int index, double width, double height,
                             const PixelRegion& region) const;
    // The page fitted, never enlarged, into a `width` × `height` RGBA raster and centred on
    // white: the page comparison's raster. Throws VeltrinError for a page of no size.
    PixelBuffer fitted(int index, int width, int height) const;
    // Rows `top` to `top + rows` of the page scaled by `scale`, `width` pixels wide, into
    // RGBA: one band of a page too large to draw whole. Throws VeltrinError when poppler
    // cannot draw it.
    PixelBuffer band(int index, double scale, int width, int top, int rows) const;
    // The pixels of the inline images the page draws (each time it draws one), which no object
    // of the document lists. Reading the page's content counts the checks made about every
    // eleven operators off `checksLeft`; nothing when they run out or `stop` says so.
    std::optional<std::int64_t> inlineImagePixels(int index, std::int64_t& checksLeft) const;

  private:
    PDFRenderer(std::unique_ptr<PDFDoc> document, std::function<bool()> stop);
    // Draws the page through `output` under a watch; throws when the watch stopped it.
    void display(OutputDev& output, int index, double horizontal, double vertical,
                 const PixelRegion& slice, DrawingWatch& watch) const;
    std::unique_ptr<PDFDoc> document_;
    std::function<bool()> stop_;
};

}  // namespace veltrin
