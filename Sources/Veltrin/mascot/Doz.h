#pragma once

#include <QTransform>

#include "Veltrin/mascot/DozArtwork.h"
#include "VeltrinCore/mascot/DozPose.h"

class QPainter;

namespace veltrin {

enum class DozArtworkStyle {
    articulated,  // the artwork in the pose
    original,     // the bundled bird picture, without the pose
};

// Draws the bird in one pose in a square of `size` points at the painter's origin.
struct Doz {
    double size = 50;
    DozPose pose{};
    DozArtworkStyle style = DozArtworkStyle::articulated;
    double motionScale = 1;  // factor on the pose's offset
    DozColorScheme colorScheme = DozColorScheme::light;

    // The whole-body channels: scaled and then turned about the bottom centre of the square,
    // then moved by the pose's offset for this size and motion scale.
    QTransform bodyTransform() const;

    // Leaves the painter's state as it found it. The original style without a bird picture
    // draws the neutral artwork untransformed.
    void paint(QPainter& painter) const;

  private:
    DozArtwork artwork(const DozPose& drawn) const;
};

}  // namespace veltrin
