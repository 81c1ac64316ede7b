#include "VeltrinMedia/pdf/PDFPageCount.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <exception>

namespace veltrin {

std::optional<std::int64_t> pdfPageCount(const std::filesystem::path& path) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.c_str());
        return static_cast<std::int64_t>(QPDFPageDocumentHelper(pdf).getAllPages().size());
    } catch (const std::exception&) {
        // qpdf reports an unreadable, locked or broken file by throwing.
        return std::nullopt;
    }
}

}  // namespace veltrin
