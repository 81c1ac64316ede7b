#pragma once

#include <QImage>
#include <QUuid>

#include <optional>

#include "Veltrin/preview/LoupeSource.h"
#include "VeltrinCore/preview/Rect.h"

namespace veltrin {

// One side of a still pair: its fitted picture (one pixel per point) and where its 100 % pixels
// come from.
struct PairSide {
    QImage picture;
    LoupeSource source;
};

// One loaded still pair: the fitted pictures (one pixel per point) and where each side's
// 100 % pixels come from. The original's side may be missing while the copy's is there: its
// picture is then null and it has no source (its disk or share has not answered yet). Every
// load makes a new pair with a fresh `id`, and so does the original's side once it comes, so
// crops cut from an earlier pair are never taken for this one's.
struct ComparisonPair {
    QUuid id;
    QImage original;
    QImage compressed;
    std::optional<LoupeSource> originalSource;
    LoupeSource compressedSource;

    // The size both sides are measured in at 100 %: the original's upright size, or the copy's
    // while the original's side is missing.
    Size pixelSize() const {
        return (originalSource ? *originalSource : compressedSource).displaySize();
    }
};

}  // namespace veltrin
