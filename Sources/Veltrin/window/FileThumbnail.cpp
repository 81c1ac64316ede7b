#include "Veltrin/window/FileThumbnail.h"

#include <QPixmap>

#include "Veltrin/base/Symbols.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/ThumbnailService.h"

namespace veltrin {
namespace {

QString placeholder(bool isPDF, bool isVideo) {
    if (isPDF)
        return "doc";
    return isVideo ? "film" : "photo";
}

}  // namespace

FileThumbnail::FileThumbnail(const std::filesystem::path& file, bool isPDF, bool isVideo,
                             ThumbnailService* service, QWidget* parent)
    : QLabel(parent) {
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    setPixmap(Symbols::pixmap(placeholder(isPDF, isVideo), Brand::textAt(palette(), 0.55), 24));
    if (service) {
        const auto scale = devicePixelRatioF();
        service->request(QString::fromStdString(file.string()), qRound(side * scale), this,
                         [this](QImage image) { show(image); });
    }
}

void FileThumbnail::show(const QImage& image) {
    if (image.isNull())
        return;
    auto picture = QPixmap::fromImage(image);
    picture.setDevicePixelRatio(devicePixelRatioF());
    setPixmap(picture);
    hasPicture_ = true;
}

}  // namespace veltrin
