/*
 * Shows a symbol chosen from the file's name at once, then swaps in the picture that the service
 * hands to show(), if there is a service and it makes one.
 */
#include "Veltrin/window/FileThumbnail.h"

#include <QPixmap>

#include "Veltrin/base/Symbols.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/ThumbnailService.h"
#include "VeltrinCore/domain/SourceKind.h"

namespace veltrin {
QString FileThumbnail::symbol(const std::filesystem::path& file) {
    switch (SourceKind::classify(file.filename().string(), std::nullopt).kind) {
        case SourceKind::Case::image:
            return "photo";
        case SourceKind::Case::pdf:
            return "doc";
        case SourceKind::Case::video:
            return "film";
        case SourceKind::Case::other:
            break;
    }
    return "doc.blank";
}

FileThumbnail::FileThumbnail(const std::filesystem::path& file, ThumbnailService* service,
                             QWidget* parent)
    : QLabel(parent) {
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    setPixmap(Symbols::pixmap(symbol(file), Brand::textAt(palette(), 0.55), 24));
    if (service) {
        // The request is in device pixels: 32 points at a ratio of 1.5 ask for 48.
        const auto scale = devicePixelRatioF();
        service->request(file, qRound(side * scale), this, [this](QImage image) { show(image); });
    }
}

void FileThumbnail::show(const QImage& image) {
    if (image.isNull())
        return;
    auto picture = QPixmap::fromImage(image);
    // Without the ratio a 48-pixel picture would count as 48 points wide and be cut off by the
    // fixed 32-point label.
    picture.setDevicePixelRatio(devicePixelRatioF());
    setPixmap(picture);
    hasPicture_ = true;
}

}  // namespace veltrin
