/*
 * Shows a short notice over the bottom edge of its parent while a folder is being opened.
 * setFile() writes the sentence, and place() sizes the label from that text and the parent's
 * width. A filter on the parent's events runs place() again on each resize. Painting is done here
 * in full, with the text cut by shownText() where the label had to be narrower than its hint.
 */
#include "Veltrin/window/RevealNotice.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Veltrin/base/TextColours.h"
#include "Veltrin/window/Brand.h"

namespace veltrin {
namespace {

constexpr int sidePadding = 14;
constexpr int endPadding = 6;
// Between the notice and its parent's bottom edge, and at least on either side.
constexpr int edgeGap = 16;

}  // namespace

RevealNotice::RevealNotice(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto colours = palette();
    colours.setColor(QPalette::WindowText, TextColours::legible(Brand::textAt(colours, 0.75),
                                                                {Brand::warmSurface(colours)}));
    setPalette(colours);
    // The parent is used at once and its size is read in place(), so it must not be null.
    parent->installEventFilter(this);
    hide();
}

void RevealNotice::setFile(const std::optional<std::filesystem::path>& file) {
    if (!file) {
        hide();
        return;
    }
    const auto name = QString::fromStdString(file->filename().string());
    setText("Opening the folder of " + name + "\u2026");
    setAccessibleName(text());
    // After setText(), because place() measures the text through sizeHint().
    place();
    show();
    raise();
}

QSize RevealNotice::sizeHint() const {
    const auto metrics = fontMetrics();
    return {metrics.horizontalAdvance(text()) + 2 * sidePadding, metrics.height() + 2 * endPadding};
}

bool RevealNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void RevealNotice::place() {
    const auto* parent = parentWidget();
    // A hint of 500 in a parent 400 wide is held to 400 - 32 = 368, which puts the left edge at
    // 16, exactly the gap.
    const int width = std::min(sizeHint().width(), parent->width() - 2 * edgeGap);
    const int height = sizeHint().height();
    setGeometry((parent->width() - width) / 2, parent->height() - edgeGap - height, width, height);
    update();
}

QString RevealNotice::shownText() const {
    if (width() >= sizeHint().width())
        return text();
    // Only the text gives way, not the padding: a label 368 wide leaves 340 for the words.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, width() - 2 * sidePadding);
}

void RevealNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the one-pixel outline falls inside the widget instead of
    // being clipped at its edge.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(shape, Brand::warmSurface(palette()));
    painter.setPen(QPen(Brand::textAt(palette(), 0.15), 1));
    painter.drawPath(shape);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, shownText());
}

}  // namespace veltrin
