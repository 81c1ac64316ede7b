/*
 * Draws a word in a faint capsule of its own tint. setTag() stores the tint, finds a text colour
 * that reads over the capsule on the row backgrounds, and puts it in the palette, from which
 * paintEvent() takes it. The capsule's colour comes from fill() both there and in painting, so the
 * colour checked is the colour drawn.
 */
#include "Veltrin/window/RowTag.h"
#include "Veltrin/base/TextColours.h"

#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "Veltrin/window/Brand.h"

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
    // Stored first, since fill() in the loop below works from tint_.
    tint_ = tint;
    // The word in the tint itself where that reads well over the capsule on any row, else in the
    // nearest shade that does.
    std::vector<QColor> capsules;
    for (const auto& row : Brand::rowBackgrounds(palette()))
        capsules.push_back(TextColours::over(fill(), row));
    auto colours = palette();
    colours.setColor(QPalette::WindowText, TextColours::legible(tint, capsules));
    setPalette(colours);
    setText(text);
    // The size policy is Fixed, so the layout holds the tag to its hint and must ask again when
    // the word changes.
    updateGeometry();
    update();
}

QColor RowTag::fill() const {
    auto faint = tint_;
    // Scales the tint's own alpha: an opaque tint becomes 0.12, a half-transparent one 0.06.
    faint.setAlphaF(float(faint.alphaF() * fillOpacity));
    return faint;
}

QSize RowTag::sizeHint() const {
    const auto metrics = fontMetrics();
    return {metrics.horizontalAdvance(text()) + 2 * sidePadding, metrics.height() + 2 * endPadding};
}

void RowTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(rect());
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(shape, fill());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace veltrin
