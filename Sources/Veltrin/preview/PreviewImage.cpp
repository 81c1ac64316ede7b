/*
 * Turns decoded RGBA pixels into pictures for drawing; load() decodes a file's thumbnail, hands it
 * to fromPixels() and gives nothing when that throws.
 */
#include "Veltrin/preview/PreviewImage.h"

#include <exception>

#include "VeltrinMedia/image/PreviewPixels.h"

namespace veltrin::PreviewImage {

std::optional<QImage> load(const std::filesystem::path& file, int maxPixels) {
    try {
        return fromPixels(PreviewPixels::thumbnail(file, maxPixels));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QImage fromPixels(const PixelBuffer& rgba) {
    // The view borrows the buffer's bytes; converting it to another format gives the result pixels
    // of its own.
    const QImage view(rgba.bytes.data(), rgba.width, rgba.height,
                      static_cast<qsizetype>(rgba.rowBytes()), QImage::Format_RGBA8888);
    // Premultiplied once here, so drawing the picture later costs no conversion.
    return view.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

}  // namespace veltrin::PreviewImage
