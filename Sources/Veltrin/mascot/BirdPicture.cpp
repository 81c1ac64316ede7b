/*
 * Loads the bird picture from disk on the first call and hands out the same copy from then on.
 */
#include "Veltrin/mascot/BirdPicture.h"

#include <QCoreApplication>

namespace veltrin::VeltrinBrand {
namespace {

std::optional<QImage> loadBird() {
    // applicationDirPath() needs the application object, so bird() must not be called before that
    // exists.
    QImage image(QCoreApplication::applicationDirPath() + "/Resources/" +
                 QString::fromUtf8(birdResource.data(), birdResource.size()));
    if (image.isNull())
        return std::nullopt;
    return image;
}

}  // namespace

const std::optional<QImage>& bird() {
    // A failed load is kept too: a picture added later is not noticed until the next start.
    static const std::optional<QImage> image = loadBird();
    return image;
}

}  // namespace veltrin::VeltrinBrand
