#include "Veltrin/window/RowTag.h"

#include <QPainter>
#include <QPainterPath>

namespace veltrin {
namespace {

constexpr int sidePadding = 8;
constexpr int endPadding = 3;
constexpr double fillOpacity = 0.12;

}  // namespace

RowTag::RowTag(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RowTag::setTag(const QString& text, const QColor& tint) {
    tint_ = tint;
    setText(text);
    updateGeometry();
    update();
}

QSize RowTag::sizeHint() const {
    const auto metrics = fontMetrics();
    return {metrics.horizontalAdvance(text()) + 2 * sidePadding, metrics.height() + 2 * endPadding};
}

void RowTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(rect());
    auto fill = tint_;
    fill.setAlphaF(float(fill.alphaF() * fillOpacity));
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(shape, fill);
    painter.setPen(tint_);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace veltrin
