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

// A page box by its corners, lower left first.
struct Corners {
    double x1, y1, x2, y2;
};

PDFStructure::Box boxOf(const Corners& c) {
    return {c.x1, c.y1, c.x2 - c.x1, c.y2 - c.y1};
}

// A box as poppler reads one: four numbers, not all zero, put in order; else nothing.
std::optional<Corners> readBox(QPDFObjectHandle node, const char* name) {
    auto box = node.getKey(name);
    if (!box.isRectangle())
        return std::nullopt;
    const auto r = box.getArrayAsRectangle();
    if (r.llx == 0 && r.lly == 0 && r.urx == 0 && r.ury == 0)
        return std::nullopt;
    return Corners{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
                   std::max(r.lly, r.ury)};
}

// The nearest readable box of an inherited kind on the way up the page tree.
std::optional<Corners> inheritedBox(QPDFPageObjectHelper& page, const char* name) {
    constexpr int deepestTree = 64;
    auto node = page.getObjectHandle();
    for (int depth = 0; depth < deepestTree && node.isDictionary(); ++depth) {
        if (auto box = readBox(node, name))
            return box;
        node = node.getKey("/Parent");
    }
    return std::nullopt;
}

Corners clippedTo(Corners box, const Corners& media) {
    const auto clip = [](double v, double low, double high) {
        return v < low ? low : v > high ? high : v;
    };
    return {clip(box.x1, media.x1, media.x2), clip(box.y1, media.y1, media.y2),
            clip(box.x2, media.x1, media.x2), clip(box.y2, media.y1, media.y2)};
}

// A crop box wider or taller than the media box takes the media box's extent that way.
Corners narrowedTo(Corners crop, const Corners& media) {
    if (crop.x2 - crop.x1 > media.x2 - media.x1) {
        crop.x1 = media.x1;
        crop.x2 = media.x2;
    }
    if (crop.y2 - crop.y1 > media.y2 - media.y1) {
        crop.y1 = media.y1;
        crop.y2 = media.y2;
    }
    return crop;
}

// The five boxes as poppler, which draws the page, reads them: a box that is not four numbers
// (or is four zeros) is skipped. The media box is the nearest readable one on the way up the
// page tree, else US Letter; the crop box likewise, else the media box; the other three are the
// page's own, else the crop box. All four lie within the media box.
std::array<PDFStructure::Box, 5> boxesOf(QPDFPageObjectHelper& page) {
    const auto media = inheritedBox(page, "/MediaBox").value_or(Corners{0, 0, 612, 792});
    // poppler narrows only a page whose /Type says it is one; libqpdf gives every page it lists
    // that type, so a page without it reads narrowed here (alike in the original and its copies).
    const auto crop = narrowedTo(inheritedBox(page, "/CropBox").value_or(media), media);
    auto self = page.getObjectHandle();
    const auto own = [&](const char* name) {
        return boxOf(clippedTo(readBox(self, name).value_or(crop), media));
    };
    return {boxOf(media), boxOf(clippedTo(crop, media)), own("/BleedBox"), own("/TrimBox"),
            own("/ArtBox")};
}

PDFStructure::Page readPage(QPDFPageObjectHelper& page) {
    PDFStructure::Page made;
    made.rotation = rotationOf(page);
    made.boxes = boxesOf(page);
    for (auto& annotation : page.getAnnotations())
        made.annotations.push_back(annotationOf(annotation));
    return made;
}

// A number of more digits than a double holds reads as infinity, and a box between two such
// corners is not a number wide: either is no size a page can have.
bool isFinite(const std::array<PDFStructure::Box, 5>& boxes) {
    return std::ranges::all_of(boxes, [](const PDFStructure::Box& box) {
        return std::ranges::all_of(box, [](double value) { return std::isfinite(value); });
    });
}

PDFStructure::Page pageOf(QPDFPageObjectHelper& page) {
    try {
        auto made = readPage(page);
        if (isFinite(made.boxes))
            return made;
    } catch (const std::exception&) {
    }
    PDFStructure::Page unreadable;
    unreadable.readable = false;
    return unreadable;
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
