#pragma once

#include <QPainterPath>
#include <QRectF>
#include <array>

namespace veltrin {

// The outline of one part of the bird's artwork. Every part is designed in one square of
// 1280 by 1280 units, origin top-left, y downwards.
struct DozPart {
    enum class Kind {
        body,
        belly,
        tail,
        leftWing,
        rightWing,
        feet,
        eyebrow,
        mouth,
        upperBeak,
        lowerBeak,
    };

    static constexpr double designSide = 1280;

    Kind kind;

    // The outline scaled by (width ÷ 1280, height ÷ 1280) about the origin; the rectangle's
    // origin is not added.
    QPainterPath path(const QRectF& rect = QRectF(0, 0, designSide, designSide)) const;
};

inline constexpr std::array allDozPartKinds{DozPart::Kind::body,      DozPart::Kind::belly,
                                            DozPart::Kind::tail,      DozPart::Kind::leftWing,
                                            DozPart::Kind::rightWing, DozPart::Kind::feet,
                                            DozPart::Kind::eyebrow,   DozPart::Kind::mouth,
                                            DozPart::Kind::upperBeak, DozPart::Kind::lowerBeak};

}  // namespace veltrin
