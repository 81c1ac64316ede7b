#pragma once

#include <QImage>
#include <QUuid>

#include "Veltrin/preview/LoupeSource.h"
#include "VeltrinCore/preview/Rect.h"

namespace veltrin {

// One loaded still pair: the fitted pictures (one pixel per point) and where each side's
// 100 % pixels come from. Every load makes a new pair with a fresh `id`, so crops cut from an
// earlier pair are never taken for this one's.
struct ComparisonPair {
    QUuid id;
    QImage original;
    QImage compressed;
    LoupeSource originalSource;
    LoupeSource compressedSource;

    // The size both sides are measured in at 100 %: the original's upright size.
    Size pixelSize() const { return originalSource.displaySize(); }
};

}  // namespace veltrin
