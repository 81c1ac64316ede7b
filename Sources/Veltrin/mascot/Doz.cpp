/*
 * Paints the bird into a square, either as posed artwork or as a fixed picture. The articulated
 * style puts bodyTransform() on the painter and draws the pose; the original style centres the
 * picture and ignores the pose.
 */
#include "Veltrin/mascot/Doz.h"

#include <QPainter>

#include "Veltrin/mascot/BirdPicture.h"

namespace veltrin {

QTransform Doz::bodyTransform() const {
    auto offset = pose.offset(size, motionScale);
    QPointF bottom(size / 2, size);
    QTransform transform;
    // The last call acts first on a point, so these lines read bottom up. With size 50 the pivot
    // is (25, 50), which moves only by the offset, whatever the angle and scale.
    transform.translate(offset.x, offset.y);
    transform.translate(bottom.x(), bottom.y());
    transform.rotate(pose.angle);
    transform.scale(pose.scaleX, pose.scaleY);
    transform.translate(-bottom.x(), -bottom.y());
    return transform;
}

DozArtwork Doz::artwork(const DozPose& drawn) const {
    DozArtwork artwork;
    artwork.pose = drawn;
    artwork.colorScheme = colorScheme;
    return artwork;
}

void Doz::paint(QPainter& painter) const {
    QSizeF square(size, size);
    if (style == DozArtworkStyle::original) {
        if (const auto& bird = VeltrinBrand::bird()) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // A 200 by 100 picture in a square of 50 becomes 50 by 25 and starts at (0, 12.5).
            auto fitted = bird->size().toSizeF().scaled(square, Qt::KeepAspectRatio);
            QRectF target(QPointF((size - fitted.width()) / 2, (size - fitted.height()) / 2),
                          fitted);
            painter.drawImage(target, *bird);
            painter.restore();
            return;
        }
        artwork(DozPose{}).paint(painter, square);
        return;
    }
    painter.save();
    // `true` combines the transform with the painter's own, which keeps the caller's placement.
    painter.setTransform(bodyTransform(), true);
    artwork(pose).paint(painter, square);
    painter.restore();
}

}  // namespace veltrin
