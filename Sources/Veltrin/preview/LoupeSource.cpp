/*
 * Cuts rectangles of full-resolution pixels out of an image file, a decoded picture or a PDF page.
 * crop() visits the payload and overload resolution picks the matching cropOf(), so a new payload
 * type needs an overload of its own as well as a case in displaySize(), which sets the coordinates
 * the rectangles are in.
 */
#include "Veltrin/preview/LoupeSource.h"

#include <exception>

#include "Veltrin/preview/PreviewImage.h"
#include "VeltrinCore/preview/Loupe.h"
#include "VeltrinMedia/image/PreviewPixels.h"
#include "VeltrinMedia/pdf/PDFRender.h"

namespace veltrin {

namespace {

// The casts drop fractions; the caller passes a rectangle already made whole.
QRect wholeRect(const Rect& rect) {
    return QRect(static_cast<int>(rect.minX()), static_cast<int>(rect.minY()),
                 static_cast<int>(rect.width()), static_cast<int>(rect.height()));
}

std::optional<QImage> cropOf(const LoupeSource::File& file, const Rect& rect) {
    try {
        return PreviewImage::fromPixels(PreviewPixels::uprightRegion(file.path, rect));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QImage> cropOf(const QImage& picture, const Rect& rect) {
    // QImage::copy() would pad an area outside the picture with blank pixels, so the rectangle is
    // cut to it first: 200 across from x = 900 in a picture 1000 wide yields 100.
    const auto inside = rect.integral().intersection(
        Rect::bounds({double(picture.width()), double(picture.height())}));
    if (inside.isEmpty())
        return std::nullopt;
    return picture.copy(wholeRect(inside));
}

std::optional<QImage> cropOf(const LoupeSource::PDFPage& page, const Rect& rect) {
    auto pixels = PDFRender::page(page.path, page.index, page.size, rect);
    if (!pixels)
        return std::nullopt;
    return PreviewImage::fromPixels(std::move(*pixels));
}

}  // namespace

std::optional<LoupeSource> LoupeSource::file(const std::filesystem::path& path) {
    try {
        const auto header = PreviewPixels::header(path);
        return LoupeSource(File{path, header.size, header.orientation});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Size LoupeSource::displaySize() const {
    if (const auto* file = std::get_if<File>(&payload_))
        return Loupe::orientedSize(file->rawSize, file->orientation);
    if (const auto* picture = std::get_if<QImage>(&payload_))
        return {double(picture->width()), double(picture->height())};
    return std::get<PDFPage>(payload_).size;
}

std::optional<QImage> LoupeSource::crop(const Rect& rect) const {
    return std::visit([&](const auto& payload) { return cropOf(payload, rect); }, payload_);
}

}  // namespace veltrin
