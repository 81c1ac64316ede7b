/*
 * Draws the two frames of a comparison from stored state. setPlacement() and setFrames() only keep
 * what they are given and schedule a repaint, so they may come in either order; paintEvent() then
 * combines the latest of both.
 */
#include "Veltrin/preview/VideoPlayersView.h"

#include <QPainter>

namespace veltrin {

namespace {

void paintPane(QPainter& painter, const VideoComparisonLayout::Pane& pane, const QImage& frame) {
    if (frame.isNull() || pane.clip.isEmpty())
        return;
    painter.save();
    painter.setClipRect(qtRect(pane.clip));
    painter.drawImage(qtRect(pane.picture), frame);
    painter.restore();
}

}  // namespace

QRectF qtRect(const Rect& rect) {
    return QRectF(rect.minX(), rect.minY(), rect.width(), rect.height());
}

VideoPlayersView::VideoPlayersView(QWidget* parent) : QWidget(parent) {
    // Qt skips erasing the background, which holds only while paintEvent() fills the whole widget
    // before any early return.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoPlayersView::setPlacement(const VideoComparisonLayout& layout) {
    // An empty placement_ equals no layout, so the first placement gets through.
    if (placement_ == layout)
        return;
    placement_ = layout;
    update();
}

void VideoPlayersView::setFrames(QImage original, QImage copy) {
    original_ = std::move(original);
    copy_ = std::move(copy);
    update();
}

// The copy first, so that under the divider the original covers it up to the divider's line.
void VideoPlayersView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!placement_)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintPane(painter, placement_->copy(), copy_);
    paintPane(painter, placement_->original(), original_);
}

}  // namespace veltrin
