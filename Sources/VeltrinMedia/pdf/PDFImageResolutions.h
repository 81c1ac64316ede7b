#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QPDF;
class QPDFPageObjectHelper;

namespace veltrin {

// The sharpest image resolution of each page of one document, read through a QPDF object of its
// own. qpdf objects are not thread-safe: one instance serves one thread at a time, and each
// thread that measures opens its own.
class PDFImageResolutions {
  public:
    // Nothing when qpdf cannot open the document or read its pages.
    static std::optional<PDFImageResolutions> open(const std::filesystem::path& pdf);
    PDFImageResolutions(PDFImageResolutions&&) noexcept;
    PDFImageResolutions& operator=(PDFImageResolutions&&) noexcept;
    ~PDFImageResolutions();

    // RasterResolution::sharpest of the page at `index` (from 0) capped at `limit`: 0 when it
    // draws no image, `limit` when it cannot be measured or there is no such page.
    double sharpest(int index, double limit);

  private:
    PDFImageResolutions();
    std::unique_ptr<QPDF> pdf_;
    std::vector<QPDFPageObjectHelper> pages_;
};

}  // namespace veltrin
