/*
 * Draws a progress bar by hand, either filled to its value or with a segment moving to and fro.
 * setPercent() picks the mode through the range, and followRange() starts or stops the timer to
 * match the range and visibility. Each tick advances phase_, from which sweepPosition() derives
 * where paintEvent() puts the segment.
 */
#include "Veltrin/window/RowProgress.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <algorithm>

namespace veltrin {
namespace {

constexpr int frameMilliseconds = 40;
constexpr int framesPerSweep = 40;  // 1.6 s from one end to the other
constexpr double segmentShare = 0.3;

QPainterPath capsule(const QRectF& box) {
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    return path;
}

}  // namespace

RowProgress::RowProgress(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
}

double RowProgress::sweepPosition() const {
    // One cycle is 80 ticks, 40 out and 40 back. Phase 10 gives 0.25, phase 40 gives 1, and phase
    // 60 folds back to step 20, or 0.5.
    const int cycle = phase_ % (2 * framesPerSweep);
    const int step = cycle <= framesPerSweep ? cycle : 2 * framesPerSweep - cycle;
    return double(step) / framesPerSweep;
}

void RowProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    auto groove = palette().color(QPalette::WindowText);
    groove.setAlphaF(0.12);
    painter.fillPath(capsule(track), groove);
    QRectF filled = track;
    if (isBusy()) {
        const double width = track.width() * segmentShare;
        // Only the free part of the track is scaled: on a track 100 wide the segment is 30 and its
        // left edge runs from 0 to 70, so it never leaves the track.
        filled = QRectF(track.left() + (track.width() - width) * sweepPosition(), track.top(),
                        width, track.height());
    } else {
        // At least 1, so a range with equal ends cannot divide by zero. The clamp below also
        // catches the value under the minimum that a bar holds before one is set.
        const double span = std::max(1, maximum() - minimum());
        filled.setWidth(track.width() * std::clamp((value() - minimum()) / span, 0.0, 1.0));
    }
    if (filled.width() > 0)
        painter.fillPath(capsule(filled), palette().color(QPalette::Highlight));
}

void RowProgress::timerEvent(QTimerEvent* event) {
    if (event->timerId() != sweep_.timerId())
        return QProgressBar::timerEvent(event);
    ++phase_;
    update();
}

void RowProgress::showEvent(QShowEvent* event) {
    QProgressBar::showEvent(event);
    followRange();
}

void RowProgress::hideEvent(QHideEvent* event) {
    QProgressBar::hideEvent(event);
    sweep_.stop();
}

void RowProgress::setPercent(std::optional<int> percent) {
    if (percent) {
        setRange(0, 100);
        setValue(*percent);
    } else {
        setRange(0, 0);
    }
    followRange();
    update();
}

void RowProgress::followRange() {
    if (isBusy() && isVisible()) {
        // A timer already running is left alone, so repeated calls do not put off the next frame.
        if (!sweep_.isActive())
            sweep_.start(frameMilliseconds, this);
    } else {
        sweep_.stop();
    }
}

}  // namespace veltrin
