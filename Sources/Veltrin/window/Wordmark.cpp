#include "Veltrin/window/Wordmark.h"

#include <QFontMetricsF>
#include <QPainter>

#include "Veltrin/base/AccessibleElement.h"
#include "Veltrin/window/Brand.h"

namespace veltrin {

Wordmark::Wordmark(double size, QWidget* parent) : QWidget(parent), size_(size) {
    AccessibleElementOf<Wordmark, QAccessible::Heading>::install();
    setAccessibleName(QString::fromUtf8(VeltrinBrand::wordmarkAccessibilityLabel.data()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont Wordmark::wordFont() const {
    QFont made = font();
    made.setPixelSize(qRound(size_));
    made.setBold(true);
    made.setLetterSpacing(QFont::AbsoluteSpacing, VeltrinBrand::wordmarkTracking(size_));
    return made;
}

QSize Wordmark::sizeHint() const {
    const QFontMetricsF metrics(wordFont());
    const auto text = QString::fromUtf8(VeltrinBrand::wordmarkText.data()) + ".";
    return QSize(qCeil(metrics.horizontalAdvance(text)) + 2, qCeil(metrics.height()));
}

void Wordmark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const auto font = wordFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const auto word = QString::fromUtf8(VeltrinBrand::wordmarkText.data());
    const auto baseline = metrics.ascent();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QPointF(0, baseline), word);
    painter.setPen(Brand::colour(VeltrinBrand::wordmarkDotColour));
    painter.drawText(QPointF(metrics.horizontalAdvance(word), baseline),
                     QString::fromUtf8(VeltrinBrand::wordmarkDot.data()));
}

}  // namespace veltrin
