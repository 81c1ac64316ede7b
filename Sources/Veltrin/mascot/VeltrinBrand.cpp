/*
 * Loads the bird picture from beside the executable and keeps the outcome, so a failed load is
 * remembered too and not retried.
 */
#include "Veltrin/mascot/VeltrinBrand.h"

#include <QCoreApplication>

namespace veltrin {
namespace {

std::optional<QImage> loadBird() {
    QImage image(QCoreApplication::applicationDirPath() + "/Resources/Doz.png");
    if (image.isNull())
        return std::nullopt;
    return image;
}

}  // namespace

const std::optional<QImage>& VeltrinBrand::bird() {
    static const std::optional<QImage> image = loadBird();
    return image;
}

}  // namespace veltrin
