/*
 * Builds small PDF fixtures in memory with QPDF and writes them to the given path for the preview
 * tests.
 */
#pragma once

#include <filesystem>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace veltrin::testing {

// A PDF of `pages` letter-size pages, each with a small black square.
inline void writePDF(const std::filesystem::path& file, int pages) {
    QPDF pdf;
    pdf.emptyPDF();
    for (int i = 0; i < pages; ++i) {
        auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        // The square sits at the page's lower-left corner, where PDF coordinates start.
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "0 g 0 0 10 10 re f"));
        // `false` appends the page after those already there.
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)),
                                            false);
    }
    QPDFWriter writer(pdf, file.c_str());
    writer.write();
}

}  // namespace veltrin::testing
