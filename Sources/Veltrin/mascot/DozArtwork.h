#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QSizeF>
#include <QTransform>

#include "VeltrinCore/mascot/DozPose.h"

class QPainter;

namespace veltrin {

enum class DozColorScheme { light, dark };

// The articulated drawing of the bird in one pose. It reads only the pose's face and wing
// channels; the mascot view applies the whole-body channels around it. Stateless; any thread
// that owns the painter.
struct DozArtwork {
    DozPose pose{};
    DozColorScheme colorScheme = DozColorScheme::light;  // selects the legs' colour
    QColor ink = defaultInk();
    QLinearGradient apricot = defaultApricot();  // fill of the body, tail and wings

    static QColor defaultInk();
    // From the top-leading to the bottom-trailing corner of the design square.
    static QLinearGradient defaultApricot();

    // The largest square that fits `available`, anchored at its top-leading corner: the
    // design square scaled by min(width, height) ÷ 1280 about the origin.
    static QTransform layout(const QSizeF& available);

    // Draws into `available`, at the painter's origin, with the layout above. Leaves the
    // painter's state as it found it.
    void paint(QPainter& painter, const QSizeF& available) const;

  private:
    void paintBody(QPainter& painter) const;
    void paintEyes(QPainter& painter) const;
    void paintBrows(QPainter& painter) const;
    void paintBeak(QPainter& painter) const;
    void outline(QPainter& painter, const QPainterPath& shape) const;
};

}  // namespace veltrin
