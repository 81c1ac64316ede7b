/*
 * Paints small symbols as vector shapes into pixmaps. pixmap() prepares a painter with a 16-unit
 * coordinate square, no pen and a brush in the wanted colour, and draw() passes it to the shape's
 * helper. The helpers rely on that state and may change it, since each painter serves a single
 * symbol. icon() calls pixmap() twice, for the normal and the disabled look.
 */
#include "Veltrin/preview/VideoSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace veltrin::VideoSymbols {

namespace {

// Drawings in a 16-unit square.
constexpr double unit = 16;

void triangle(QPainter& painter, double left, double right) {
    painter.drawPolygon(QPolygonF({QPointF(left, 3), QPointF(right, 8), QPointF(left, 13)}));
}

void frameStep(QPainter& painter, bool forward) {
    // Maps x to 16 - x, so one drawing serves both directions: the bar from 11.5 to 13.5 lands at
    // 2.5 to 4.5.
    if (!forward) {
        painter.translate(unit, 0);
        painter.scale(-1, 1);
    }
    triangle(painter, 3, 11);
    painter.drawRect(QRectF(11.5, 3, 2, 10));
}

void film(QPainter& painter, const QColor& colour) {
    painter.drawRoundedRect(QRectF(2, 2, 12, 12), 1.5, 1.5);
    painter.setBrush(Qt::transparent);
    // Clear mode erases to transparency whatever the brush, so the rectangles below become holes
    // in the filled strip.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.drawRect(QRectF(5.5, 3.5, 5, 9));
    for (double y : {3.5, 7.0, 10.5}) {
        painter.drawRect(QRectF(3, y, 1.5, 2));
        painter.drawRect(QRectF(11.5, y, 1.5, 2));
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(colour);
}

void sun(QPainter& painter, const QColor& colour) {
    painter.drawEllipse(QPointF(8, 8), 3, 3);
    painter.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap));
    for (int ray = 0; ray < 8; ++ray) {
        // Rays stand 45 degrees apart and start 4.8 units from the centre, clear of the disc's
        // radius of 3.
        const double angle = ray * std::numbers::pi / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(QPointF(8, 8) + direction * 4.8, QPointF(8, 8) + direction * 6.8);
    }
}

void draw(QPainter& painter, Symbol symbol, const QColor& colour) {
    switch (symbol) {
        case Symbol::play:
            return triangle(painter, 4, 13);
        case Symbol::pause:
            painter.drawRect(QRectF(4, 3, 3, 10));
            painter.drawRect(QRectF(9, 3, 3, 10));
            return;
        case Symbol::frameBack:
        case Symbol::frameForward:
            return frameStep(painter, symbol == Symbol::frameForward);
        case Symbol::film:
            return film(painter, colour);
        case Symbol::sun:
            return sun(painter, colour);
    }
}

}  // namespace

QPixmap pixmap(Symbol symbol, const QColor& colour, int size) {
    const double scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Sized in physical pixels: 14 at a scale of 2 gives 28. With the ratio set on the pixmap, the
    // painter still works in logical units.
    QPixmap picture(QSize(size, size) * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / unit, size / unit);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    draw(painter, symbol, colour);
    return picture;
}

QIcon icon(Symbol symbol, const QColor& colour, int size) {
    QIcon icon;
    icon.addPixmap(pixmap(symbol, colour, size), QIcon::Normal);
    QColor faded = colour;
    // Multiplied rather than set, so a translucent colour fades in proportion: 0.8 becomes 0.28.
    faded.setAlphaF(colour.alphaF() * 0.35);
    icon.addPixmap(pixmap(symbol, faded, size), QIcon::Disabled);
    return icon;
}

}  // namespace veltrin::VideoSymbols
