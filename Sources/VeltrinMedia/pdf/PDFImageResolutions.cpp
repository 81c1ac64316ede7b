/*
 * Opens a PDF with qpdf, keeps handles to its pages and measures the images of one page on
 * request. Exceptions derived from std::exception stop here: open turns them into an empty result,
 * sharpest into `limit`.
 */
#include "VeltrinMedia/pdf/PDFImageResolutions.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <exception>

#include "VeltrinMedia/pdf/RasterResolution.h"

namespace veltrin {

// These members are defined here because the header only declares QPDF, and unique_ptr needs the
// complete type to delete it.
PDFImageResolutions::PDFImageResolutions() : pdf_(std::make_unique<QPDF>()) {}
PDFImageResolutions::PDFImageResolutions(PDFImageResolutions&&) noexcept = default;
PDFImageResolutions& PDFImageResolutions::operator=(PDFImageResolutions&&) noexcept = default;
PDFImageResolutions::~PDFImageResolutions() = default;

std::optional<PDFImageResolutions> PDFImageResolutions::open(const std::filesystem::path& pdf) {
    try {
        PDFImageResolutions resolutions;
        // Set before the file is read, since qpdf would otherwise print its warnings while
        // parsing.
        resolutions.pdf_->setSuppressWarnings(true);
        resolutions.pdf_->processFile(pdf.c_str());
        resolutions.pages_ = QPDFPageDocumentHelper(*resolutions.pdf_).getAllPages();
        return resolutions;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

double PDFImageResolutions::sharpest(int index, double limit) {
    if (index < 0 || static_cast<std::size_t>(index) >= pages_.size())
        return limit;
    try {
        return RasterResolution::sharpest(pages_[static_cast<std::size_t>(index)], limit);
    } catch (const std::exception&) {
        return limit;
    }
}

}  // namespace veltrin
