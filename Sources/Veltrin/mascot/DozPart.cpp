/*
 * Builds the outline of a part in design units and scales it to the rectangle asked for. path() is
 * the way in: designPath() picks the builder for the kind, and the result is mapped through the
 * scale. Curved parts go through cubicOutline(), while the feet, mouth and beak are drawn step by
 * step. Nothing is cached, so each call builds its path anew.
 */
#include "Veltrin/mascot/DozPart.h"

#include <QTransform>
#include <initializer_list>

namespace veltrin {
namespace {

// One curve from the current point, which is where the previous segment ended, to `end`.
struct Cubic {
    QPointF c1, c2, end;
};

// An outline of cubic segments from `start`, closed unless it is left open.
QPainterPath cubicOutline(QPointF start, std::initializer_list<Cubic> segments,
                          bool closed = true) {
    QPainterPath p(start);
    for (const auto& segment : segments)
        p.cubicTo(segment.c1, segment.c2, segment.end);
    // Closing adds a straight line when the last point is not the start, and otherwise only joins
    // the two ends.
    if (closed)
        p.closeSubpath();
    return p;
}

QPainterPath bodyOutline() {
    // Runs clockwise on screen from the left foot of the crest, over its top near y = 67, down the
    // right side and back up the left. The last point repeats the start; if it did not, closing
    // would add a straight edge to the outline.
    return cubicOutline({538, 181}, {{{462, 192}, {460, 104}, {493, 67}},
                                     {{540, 32}, {625, 117}, {665, 205}},
                                     {{850, 197}, {1006, 338}, {1058, 563}},
                                     {{1107, 744}, {1063, 851}, {1005, 937}},
                                     {{956, 1020}, {839, 1066}, {747, 1073}},
                                     {{571, 1112}, {418, 1054}, {347, 971}},
                                     {{249, 872}, {226, 728}, {273, 557}},
                                     {{305, 416}, {399, 301}, {515, 230}},
                                     {{467, 199}, {461, 180}, {489, 174}},
                                     {{504, 164}, {523, 177}, {538, 181}}});
}

QPainterPath bellyOutline() {
    return cubicOutline({558, 1053}, {{{474, 1010}, {481, 925}, {528, 827}},
                                      {{593, 682}, {742, 567}, {836, 568}},
                                      {{970, 551}, {1027, 641}, {1030, 743}},
                                      {{1049, 890}, {964, 983}, {866, 1023}},
                                      {{753, 1090}, {641, 1104}, {558, 1053}}});
}

QPainterPath tailOutline() {
    // Closed by a straight line from (366, 965) to (287, 872), which the body hides when painted
    // over it.
    return cubicOutline({287, 872}, {{{232, 860}, {178, 840}, {174, 855}},
                                     {{152, 876}, {201, 932}, {266, 935}},
                                     {{210, 935}, {202, 947}, {221, 957}},
                                     {{251, 1006}, {311, 995}, {366, 965}}});
}

// Left open: its outline stroke does not join the last point back to the first.
QPainterPath leftWingOutline() {
    return cubicOutline({316, 552},
                        {{{225, 588}, {143, 651}, {148, 691}},
                         {{137, 752}, {215, 797}, {282, 812}},
                         {{231, 802}, {226, 840}, {255, 859}},
                         {{298, 889}, {375, 851}, {383, 797}},
                         {{408, 765}, {329, 701}, {276, 698}},
                         {{309, 693}, {334, 670}, {344, 655}}},
                        false);
}

QPainterPath rightWingOutline() {
    // The closing line from (1038, 817) back to the start lies behind the body while the wing is
    // at rest.
    return cubicOutline({1022, 550}, {{{1081, 597}, {1115, 657}, {1108, 708}},
                                      {{1114, 764}, {1067, 800}, {1038, 817}}});
}

// Two legs, each a shank and three toes, stroked only.
QPainterPath feetOutline() {
    QPainterPath p;
    // The second leg is the first moved 214 units right, so the ankles are at x = 526 and 740.
    for (double shift : {0.0, 214.0}) {
        QPointF ankle(526 + shift, 1136);
        p.moveTo(518 + shift, 1068);
        p.lineTo(ankle);
        p.lineTo(455 + shift, 1160);
        // Goes back to the ankle without drawing; otherwise the next toe would start from the tip
        // of the last.
        p.moveTo(ankle);
        p.lineTo(501 + shift, 1182);
        p.moveTo(ankle);
        p.lineTo(570 + shift, 1170);
    }
    return p;
}

// The far brow, stroked only.
QPainterPath eyebrowOutline() {
    return cubicOutline({873, 384}, {{{889, 359}, {910, 350}, {925, 363}}}, false);
}

QPainterPath mouthOutline() {
    // A triangle that the closed beak covers; its right corner is one unit short of the tip (885,
    // 468) that both halves share.
    QPainterPath p(QPointF(807, 452));
    p.lineTo(884, 468);
    p.lineTo(820, 522);
    p.closeSubpath();
    return p;
}

QPainterPath upperBeakOutline() {
    QPainterPath p(QPointF(808, 450));
    p.quadTo(827, 440, 885, 468);
    p.lineTo(809, 503);
    // Bows to the left to round the back of the beak and ends on the start point.
    p.quadTo(792, 470, 808, 450);
    p.closeSubpath();
    return p;
}

QPainterPath lowerBeakOutline() {
    QPainterPath p(QPointF(810, 503));
    // Follows the lower edge of the upper half to within a unit, so that the closed beak shows no
    // gap. Change the two edges together.
    p.lineTo(885, 468);
    p.quadTo(852, 505, 821, 522);
    p.closeSubpath();
    return p;
}

QPainterPath designPath(DozPart::Kind kind) {
    using enum DozPart::Kind;
    // Without a default label, compilers that check enum switches can report a kind that has no
    // case. At run time such a kind would get the lower beak.
    switch (kind) {
        case body:
            return bodyOutline();
        case belly:
            return bellyOutline();
        case tail:
            return tailOutline();
        case leftWing:
            return leftWingOutline();
        case rightWing:
            return rightWingOutline();
        case feet:
            return feetOutline();
        case eyebrow:
            return eyebrowOutline();
        case mouth:
            return mouthOutline();
        case upperBeak:
            return upperBeakOutline();
        case lowerBeak:
            break;
    }
    return lowerBeakOutline();
}

}  // namespace

QPainterPath DozPart::path(const QRectF& rect) const {
    // The axes scale separately: 640 by 1280 halves only x, so the ankle at (526, 1136) moves to
    // (263, 1136).
    auto scale = QTransform::fromScale(rect.width() / designSide, rect.height() / designSide);
    return scale.map(designPath(kind));
}

}  // namespace veltrin
