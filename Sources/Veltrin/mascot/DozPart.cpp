#include "Veltrin/mascot/DozPart.h"

#include <QTransform>

namespace veltrin {
namespace {

QPainterPath bodyOutline() {
    QPainterPath p(QPointF(538, 181));
    p.cubicTo(462, 192, 460, 104, 493, 67);
    p.cubicTo(540, 32, 625, 117, 665, 205);
    p.cubicTo(850, 197, 1006, 338, 1058, 563);
    p.cubicTo(1107, 744, 1063, 851, 1005, 937);
    p.cubicTo(956, 1020, 839, 1066, 747, 1073);
    p.cubicTo(571, 1112, 418, 1054, 347, 971);
    p.cubicTo(249, 872, 226, 728, 273, 557);
    p.cubicTo(305, 416, 399, 301, 515, 230);
    p.cubicTo(467, 199, 461, 180, 489, 174);
    p.cubicTo(504, 164, 523, 177, 538, 181);
    p.closeSubpath();
    return p;
}

QPainterPath bellyOutline() {
    QPainterPath p(QPointF(558, 1053));
    p.cubicTo(474, 1010, 481, 925, 528, 827);
    p.cubicTo(593, 682, 742, 567, 836, 568);
    p.cubicTo(970, 551, 1027, 641, 1030, 743);
    p.cubicTo(1049, 890, 964, 983, 866, 1023);
    p.cubicTo(753, 1090, 641, 1104, 558, 1053);
    p.closeSubpath();
    return p;
}

QPainterPath tailOutline() {
    QPainterPath p(QPointF(287, 872));
    p.cubicTo(232, 860, 178, 840, 174, 855);
    p.cubicTo(152, 876, 201, 932, 266, 935);
    p.cubicTo(210, 935, 202, 947, 221, 957);
    p.cubicTo(251, 1006, 311, 995, 366, 965);
    p.closeSubpath();
    return p;
}

// Left open: its outline stroke does not join the last point back to the first.
QPainterPath leftWingOutline() {
    QPainterPath p(QPointF(316, 552));
    p.cubicTo(225, 588, 143, 651, 148, 691);
    p.cubicTo(137, 752, 215, 797, 282, 812);
    p.cubicTo(231, 802, 226, 840, 255, 859);
    p.cubicTo(298, 889, 375, 851, 383, 797);
    p.cubicTo(408, 765, 329, 701, 276, 698);
    p.cubicTo(309, 693, 334, 670, 344, 655);
    return p;
}

QPainterPath rightWingOutline() {
    QPainterPath p(QPointF(1022, 550));
    p.cubicTo(1081, 597, 1115, 657, 1108, 708);
    p.cubicTo(1114, 764, 1067, 800, 1038, 817);
    p.closeSubpath();
    return p;
}

// Two legs, each a shank and three toes, stroked only.
QPainterPath feetOutline() {
    QPainterPath p;
    for (double shift : {0.0, 214.0}) {
        QPointF ankle(526 + shift, 1136);
        p.moveTo(518 + shift, 1068);
        p.lineTo(ankle);
        p.lineTo(455 + shift, 1160);
        p.moveTo(ankle);
        p.lineTo(501 + shift, 1182);
        p.moveTo(ankle);
        p.lineTo(570 + shift, 1170);
    }
    return p;
}

// The far brow, stroked only.
QPainterPath eyebrowOutline() {
    QPainterPath p(QPointF(873, 384));
    p.cubicTo(889, 359, 910, 350, 925, 363);
    return p;
}

QPainterPath mouthOutline() {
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
    p.quadTo(792, 470, 808, 450);
    p.closeSubpath();
    return p;
}

QPainterPath lowerBeakOutline() {
    QPainterPath p(QPointF(810, 503));
    p.lineTo(885, 468);
    p.quadTo(852, 505, 821, 522);
    p.closeSubpath();
    return p;
}

QPainterPath designPath(DozPart::Kind kind) {
    using enum DozPart::Kind;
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
    auto scale = QTransform::fromScale(rect.width() / designSide, rect.height() / designSide);
    return scale.map(designPath(kind));
}

}  // namespace veltrin
