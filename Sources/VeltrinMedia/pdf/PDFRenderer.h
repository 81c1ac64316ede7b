#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "VeltrinMedia/image/PixelBuffer.h"

class PDFDoc;

namespace veltrin {

// One PDF opened by poppler for drawing its pages and reading their text. Pages are drawn for
// their media box with their own rotation, on opaque white, so pixels are the same whether
// read as straight or premultiplied RGBA. A renderer is never used by two threads at once:
// open one per thread.
class PDFRenderer {
  public:
    // Nothing when poppler cannot open the document or it is encrypted.
    static std::optional<PDFRenderer> open(const std::filesystem::path& pdf);
    PDFRenderer(PDFRenderer&&) noexcept;
    PDFRenderer& operator=(PDFRenderer&&) noexcept;
    ~PDFRenderer();

    int pageCount() const;
    // The text of the page at `index` (from 0) in reading order; empty without text.
    std::string text(int index) const;
    // The page's media box in points, turned by its rotation: width, height.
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
    // white: the page comparison's raster.
    PixelBuffer fitted(int index, int width, int height) const;
    // Rows `top` to `top + rows` of the page scaled by `scale`, `width` pixels wide, into
    // RGBA: one band of a page too large to draw whole. Throws VeltrinError when poppler
    // cannot draw it.
    PixelBuffer band(int index, double scale, int width, int top, int rows) const;

  private:
    explicit PDFRenderer(std::unique_ptr<PDFDoc> document);
    std::unique_ptr<PDFDoc> document_;
};

}  // namespace veltrin
