/*
 * Draws the bird back to front with a QPainter, in the units of the 1280-unit design square.
 * paint() installs the scale from layout() once; the private painters it then calls in turn take
 * their outlines from DozPart and their offsets and angles from the pose. The order of those calls
 * is the stacking order, so a later part covers an earlier one. Steps that move or clip the
 * painter sit between save() and restore(), so one part's transform does not reach the next.
 */
#include "Veltrin/mascot/DozArtwork.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Veltrin/mascot/DozPart.h"

namespace veltrin {
namespace {

const QColor bellyColour = QColor::fromRgbF(1.0f, 0.97f, 0.9f);
const QColor upperBeakColour = QColor::fromRgbF(0.97f, 0.43f, 0.07f);
const QColor lowerBeakColour = QColor::fromRgbF(0.91f, 0.34f, 0.04f);
const QColor darkLegs = QColor::fromRgbF(0.65f, 0.6f, 0.53f);

// The width is in design units and shrinks with the painter: 16 units in a 160-pixel square come
// out 2 pixels wide.
QPen stroke(const QColor& colour, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
    QPen pen(colour, width, Qt::SolidLine, cap, join);
    // Qt measures the miter from the join point, half of the usual length-to-width ratio of 10.
    pen.setMiterLimit(5);
    return pen;
}

QPainterPath part(DozPart::Kind kind) {
    return DozPart{kind}.path();
}

// Turns the painter by `degrees` (clockwise on screen) about `anchor`.
void turn(QPainter& painter, double degrees, QPointF anchor) {
    // The last call acts on the points first: the anchor moves to the origin, the shape turns
    // there, and the first translate puts it back.
    painter.translate(anchor);
    painter.rotate(degrees);
    painter.translate(-anchor);
}

QPainterPath ellipse(double width, double height) {
    QPainterPath p;
    p.addEllipse(QPointF(0, 0), width / 2, height / 2);
    return p;
}

}  // namespace

QColor DozArtwork::defaultInk() {
    return QColor::fromRgbF(0.12f, 0.15f, 0.15f);
}

QLinearGradient DozArtwork::defaultApricot() {
    // The end points are in design units, so the gradient spans the whole square and each part
    // takes the colour of its place in it.
    QLinearGradient gradient(0, 0, DozPart::designSide, DozPart::designSide);
    gradient.setColorAt(0, QColor::fromRgbF(1.0f, 0.7f, 0.4f));
    gradient.setColorAt(1, QColor::fromRgbF(0.97f, 0.6f, 0.29f));
    return gradient;
}

QTransform DozArtwork::layout(const QSizeF& available) {
    // For 640 by 320 the scale is 320 / 1280 = 0.25, and the right half stays empty.
    double scale = std::min(available.width(), available.height()) / DozPart::designSide;
    return QTransform::fromScale(scale, scale);
}

void DozArtwork::paint(QPainter& painter, const QSizeF& available) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The true combines the layout with the transform already set, so the caller's own offset or
    // scale still holds.
    painter.setTransform(layout(available), true);
    paintBody(painter);
    paintEyes(painter);
    paintBrows(painter);
    paintBeak(painter);
    painter.restore();
}

void DozArtwork::outline(QPainter& painter, const QPainterPath& shape) const {
    // Filling treats an open path as closed while the stroke leaves it open, so the left wing gets
    // no ink line along its gap.
    painter.fillPath(shape, apricot);
    painter.strokePath(shape, stroke(ink, 16, Qt::RoundCap, Qt::RoundJoin));
}

void DozArtwork::paintBody(QPainter& painter) const {
    using enum DozPart::Kind;
    // The tail and the right wing come before the body so that its fill hides their inner edges.
    outline(painter, part(tail));
    painter.save();
    // Both wings negate their angle, so equal signs turn them the same way on screen. Lifting both
    // takes a positive rightWing and a negative leftWing.
    turn(painter, -pose.rightWing, {1020, 575});
    outline(painter, part(rightWing));
    painter.restore();
    auto legs = colorScheme == DozColorScheme::dark ? darkLegs : ink;
    painter.strokePath(part(feet), stroke(legs, 21, Qt::RoundCap, Qt::RoundJoin));
    auto shape = part(body);
    painter.fillPath(shape, apricot);
    painter.save();
    // Keeps the belly inside the body, within the clip already set. It must be undone before the
    // outline, or the outer half of that line would be cut off.
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.fillPath(part(DozPart::Kind::belly), bellyColour);
    painter.restore();
    painter.strokePath(shape, stroke(ink, 17, Qt::RoundCap, Qt::RoundJoin));
    painter.save();
    turn(painter, -pose.leftWing, {320, 575});
    outline(painter, part(leftWing));
    painter.restore();
}

void DozArtwork::paintEyes(QPainter& painter) const {
    struct Eye {
        double width, height, shiftX, shiftY;
        QPointF centre;
    } eyes[] = {{65, 64, 19, 22, {665, 468}}, {47, 53, 15, 18, {900, 427}}};
    // A closed eye stays a thin line.
    double open = std::max(pose.eyeOpen, 0.06);
    for (const auto& eye : eyes) {
        painter.save();
        // Moving before scaling keeps the look offset at full size when the eye closes. With lookX
        // at 1 the eyes move by 19 and 15 units.
        painter.translate(eye.centre + QPointF(pose.lookX * eye.shiftX, pose.lookY * eye.shiftY));
        painter.scale(1, open);
        painter.fillPath(ellipse(eye.width, eye.height), ink);
        painter.restore();
    }
}

void DozArtwork::paintBrows(QPainter& painter) const {
    double knit = pose.browKnit;
    painter.save();
    // With y downwards, subtracting raises the brow: brow at 1 lifts it from 436 to 424. leftBrow
    // acts on this brow alone.
    painter.translate(653 + 20 * knit, 436 - 12 * pose.brow - 34 * pose.leftBrow + 6 * knit);
    painter.rotate(-10 - 10 * pose.brow - 8 * pose.leftBrow - 16 * knit);
    QPainterPath capsule;
    // Centred on the origin so that the rotation turns it about its middle; a radius of half the
    // height rounds the ends fully.
    capsule.addRoundedRect(QRectF(-56.5, -6, 113, 12), 6, 6);
    painter.fillPath(capsule, ink);
    painter.restore();

    painter.save();
    // This outline already lies at its place in the square, so it is turned in place. A knit of 1
    // moves it 14 units left and the other brow 20 right, drawing them together.
    painter.translate(-14 * knit, 5 * knit - 9 * pose.brow);
    turn(painter, 7 * pose.brow + 18 * knit, {900, 375});
    painter.strokePath(part(DozPart::Kind::eyebrow), stroke(ink, 12, Qt::RoundCap, Qt::MiterJoin));
    painter.restore();
}

void DozArtwork::paintBeak(QPainter& painter) const {
    // The mouth shows only when the beak halves part.
    painter.fillPath(part(DozPart::Kind::mouth), ink);
    struct Half {
        DozPart::Kind kind;
        QColor colour;
        double degrees;
        QPointF anchor;
    } halves[] = {
        {DozPart::Kind::upperBeak, upperBeakColour, -13 * pose.beakOpen, {806, 462}},
        {DozPart::Kind::lowerBeak, lowerBeakColour, 22 * pose.beakOpen, {812, 498}},
    };
    // The opposite signs part the halves: at beakOpen 1 the upper turns 13 degrees anticlockwise
    // and the lower 22 clockwise, each about its own hinge.
    for (const auto& half : halves) {
        painter.save();
        turn(painter, half.degrees, half.anchor);
        auto shape = part(half.kind);
        painter.fillPath(shape, half.colour);
        painter.strokePath(shape, stroke(ink, 8, Qt::FlatCap, Qt::RoundJoin));
        painter.restore();
    }
}

}  // namespace veltrin
