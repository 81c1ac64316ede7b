#include "VeltrinMedia/pdf/PDFStructure.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <exception>

namespace veltrin {
namespace {

PDFStructure::Box boxOf(const QPDFObjectHandle::Rectangle& r) {
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::abs(r.urx - r.llx),
            std::abs(r.ury - r.lly)};
}

PDFStructure::Box boxOf(QPDFObjectHandle box) {
    if (!box.isRectangle())
        throw std::runtime_error("page box is no rectangle");
    return boxOf(box.getArrayAsRectangle());
}

int rotationOf(QPDFPageObjectHelper& page) {
    auto rotate = page.getAttribute("/Rotate", false);
    if (!rotate.isInteger())
        return 0;
    const auto turned = rotate.getIntValue() % 360;
    return static_cast<int>(turned < 0 ? turned + 360 : turned);
}

std::optional<std::string> urlOf(QPDFAnnotationObjectHelper& annotation) {
    auto action = annotation.getObjectHandle().getKey("/A");
    if (!action.isDictionary() || !action.getKey("/S").isNameAndEquals("/URI"))
        return std::nullopt;
    auto uri = action.getKey("/URI");
    return uri.isString() ? std::optional(uri.getUTF8Value()) : std::nullopt;
}

PDFStructure::Annotation annotationOf(QPDFAnnotationObjectHelper& annotation) {
    PDFStructure::Annotation made;
    const auto subtype = annotation.getSubtype();
    made.type = subtype.empty() ? subtype : subtype.substr(1);
    made.url = made.type == "Link" ? urlOf(annotation) : std::nullopt;
    made.bounds = boxOf(annotation.getRect());
    return made;
}

// The nearest readable media box on the way up the page tree, else US Letter: the page as
// poppler draws it.
PDFStructure::Box mediaBoxOf(QPDFPageObjectHelper& page) {
    constexpr int deepestTree = 64;
    auto node = page.getObjectHandle();
    for (int depth = 0; depth < deepestTree && node.isDictionary(); ++depth) {
        auto box = node.getKey("/MediaBox");
        if (box.isRectangle())
            return boxOf(box.getArrayAsRectangle());
        node = node.getKey("/Parent");
    }
    return {0, 0, 612, 792};
}

// A box of the page's own (inherited for the crop box), else the one it falls back to.
PDFStructure::Box boxOr(QPDFPageObjectHelper& page, const char* name,
                        const PDFStructure::Box& fallback) {
    auto box = page.getAttribute(name, false);
    return box.isNull() ? fallback : boxOf(box);
}

PDFStructure::Page readPage(QPDFPageObjectHelper& page) {
    PDFStructure::Page made;
    made.rotation = rotationOf(page);
    const auto media = mediaBoxOf(page);
    const auto crop = boxOr(page, "/CropBox", media);
    made.boxes = {media, crop, boxOr(page, "/BleedBox", crop), boxOr(page, "/TrimBox", crop),
                  boxOr(page, "/ArtBox", crop)};
    for (auto& annotation : page.getAnnotations())
        made.annotations.push_back(annotationOf(annotation));
    return made;
}

PDFStructure::Page pageOf(QPDFPageObjectHelper& page) {
    try {
        return readPage(page);
    } catch (const std::exception&) {
        PDFStructure::Page unreadable;
        unreadable.readable = false;
        return unreadable;
    }
}

}  // namespace

std::optional<PDFStructure> PDFStructure::read(const std::filesystem::path& pdf,
                                               std::int64_t mostPages) {
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processFile(pdf.c_str());
        if (document.isEncrypted())
            return std::nullopt;
        auto pages = QPDFPageDocumentHelper(document).getAllPages();
        PDFStructure structure;
        structure.pageCount = static_cast<std::int64_t>(pages.size());
        if (structure.pageCount > mostPages)
            return structure;
        for (auto& page : pages)
            structure.pages.push_back(pageOf(page));
        return structure;
    } catch (const std::exception&) {
        // qpdf reports an unreadable, locked or broken file by throwing.
        return std::nullopt;
    }
}

}  // namespace veltrin
