/*
 * Stateless drawing helpers for the overlays on a comparison, plus the zoom button's styling. A
 * caller measures a tag with the caption font, moves the rectangle into place and paints it; the
 * handle and its focus ring share one centre, found from the divider's x and the box's middle. The
 * paint functions set the pen and brush they need and do not restore them.
 */
#include "Veltrin/preview/ComparisonChrome.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QPushButton>

#include "Veltrin/base/MarkColours.h"
#include "Veltrin/base/Symbols.h"

namespace veltrin::ComparisonChrome {

namespace {

constexpr double handleWidth = 2;
constexpr double handleDisc = 26;
constexpr double focusRing = 3;
constexpr double focusGap = 4;

const QColor capsuleColour(0, 0, 0, 140);

// Two arrowheads joined by a bar, pointing left and right, drawn centred on `centre`.
void paintArrows(QPainter& painter, QPointF centre) {
    QPen pen(QColor(0, 0, 0, 153), 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double reach = 6.5;
    const double head = 3.5;
    painter.drawLine(centre + QPointF(-reach, 0), centre + QPointF(reach, 0));
    for (double side : {-1.0, 1.0}) {
        // For the left side the tip lies 6.5 left of the centre and its strokes run back to 3 left
        // of it, 3.5 above and below.
        const QPointF tip = centre + QPointF(side * reach, 0);
        painter.drawLine(tip, tip + QPointF(-side * head, -head));
        painter.drawLine(tip, tip + QPointF(-side * head, head));
    }
}

}  // namespace

QFont captionFont(const QFont& base) {
    QFont font = base;
    // Scales whatever font comes in, so applying it twice shrinks twice: 10 points become 8.5,
    // then 7.225.
    font.setPointSizeF(base.pointSizeF() * 0.85);
    font.setWeight(QFont::DemiBold);
    return font;
}

QRectF tagRect(const QFont& font, const QString& title) {
    const QFontMetricsF metrics(font);
    return QRectF(0, 0, metrics.horizontalAdvance(title) + 16, metrics.height() + 6);
}

void paintTag(QPainter& painter, const QRectF& rect, const QString& title) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(capsuleColour);
    // A radius of half the height makes the ends full half circles.
    painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, title);
}

void paintHandle(QPainter& painter, const QRectF& box, double x) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 50));
    painter.drawRect(QRectF(x - handleWidth / 2 - 1, box.top(), handleWidth + 2, box.height()));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(x - handleWidth / 2, box.top(), handleWidth, box.height()));
    const QPointF centre(x, box.center().y());
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawEllipse(centre, handleDisc / 2 + 1, handleDisc / 2 + 1);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, handleDisc / 2, handleDisc / 2);
    paintArrows(painter, centre);
}

void paintFocus(QPainter& painter, const QRectF& box, double x, const QPalette& palette) {
    const QPointF centre(x, box.center().y());
    const double radius = handleDisc / 2 + focusGap;
    painter.setBrush(Qt::NoBrush);
    // The ring's radius is 13 + 4 = 17. The white stroke, 5 wide, covers 14.5 to 19.5 and the
    // coloured one, 3 wide, covers 15.5 to 18.5, which leaves a point of white inside and outside
    // it.
    painter.setPen(QPen(Qt::white, focusRing + 2));
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(QPen(MarkColours::focus(palette, {Qt::white}), focusRing));
    painter.drawEllipse(centre, radius, radius);
}

void styleZoomButton(QPushButton* button) {
    button->setFlat(true);
    // Its title names what a click does, so it must read as a button, not as the zoom level:
    // a magnifier, a white rim and a hover highlight, and the pointing hand over it.
    button->setCursor(Qt::PointingHandCursor);
    // Tab reaches it and Space presses it; a click leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setFont(captionFont(button->font()));
    button->setIcon(Symbols::icon("magnifyingglass", Qt::white, 12));
    button->setIconSize(QSize(12, 12));
    // With focus the border grows by one pixel and the padding shrinks by one, 2 + 2 against 1 +
    // 3, so the button keeps its size. The focus rule stands last so that its background wins over
    // the hover and pressed ones.
    button->setStyleSheet(
        "QPushButton { color: white; background-color: rgba(0, 0, 0, 140); outline: none;"
        " border: 1px solid rgba(255, 255, 255, 150); border-radius: 10px; padding: 3px 9px; }"
        " QPushButton:hover { background-color: rgba(0, 0, 0, 200);"
        " border-color: white; }"
        " QPushButton:pressed { background-color: rgba(0, 0, 0, 230); }"
        " QPushButton:focus { background-color: palette(highlight); border: 2px solid white;"
        " padding: 2px 8px; }");
}

void paintEdge(QPainter& painter, const QRectF& box) {
    painter.setPen(QPen(QColor(0, 0, 0, 20), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-point inset keeps the one-point stroke inside the box instead of straddling its
    // border.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

}  // namespace veltrin::ComparisonChrome
