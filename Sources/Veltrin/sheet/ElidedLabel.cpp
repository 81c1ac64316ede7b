/*
 * Leaves the full text in QLabel and cuts it only for display: shownText() elides it to the
 * current width for both the painting and the tooltip check.
 */
#include "Veltrin/sheet/ElidedLabel.h"

#include <QPainter>
#include <QResizeEvent>

namespace veltrin {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    QLabel::setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// QLabel::setText() is not virtual, so the tooltip is refreshed at once only when the call is made
// through ElidedLabel.
void ElidedLabel::setText(const QString& text) {
    QLabel::setText(text);
    showWhole();
}

QString ElidedLabel::shownText() const {
    const auto area = contentsRect();
    return fontMetrics().elidedText(text(), mode_, area.width());
}

QSize ElidedLabel::minimumSizeHint() const {
    const auto whole = QLabel::minimumSizeHint();
    // A text narrower than the sample keeps its own smaller width.
    return {std::min(whole.width(), fontMetrics().horizontalAdvance(QStringLiteral("M…M"))),
            whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), int(alignment()), shownText());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showWhole();
}

// The whole text is one hover away whenever part of it is cut.
void ElidedLabel::showWhole() {
    setToolTip(shownText() == text() ? QString() : text());
}

}  // namespace veltrin
