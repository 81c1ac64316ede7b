/*
 * Shows the state of the whole batch as a bar, a mark and a sentence. refresh() builds a
 * BatchStatus from the queue's jobs and seconds left, decides whether bar or mark is visible, then
 * hands the bar's value to showValue() and the sentence to showLine(). Both ask moves() whether to
 * animate, and each stops its earlier animation before writing the property that animation drives.
 */
#include "Veltrin/window/StatusLine.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <cmath>

#include "Veltrin/base/AccessibleElement.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/base/TextColours.h"
#include "Veltrin/mascot/DozSystemState.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/WindowQueue.h"
#include "VeltrinCore/queue/rows/BatchStatus.h"

namespace veltrin {

namespace {

constexpr int glideMilliseconds = 400;
constexpr int fadeMilliseconds = 250;

}  // namespace

StatusLine::StatusLine(WindowQueue& queue, const DozSystemState* motion, QWidget* parent)
    : QWidget(parent), queue_(queue), motion_(motion) {
    AccessibleElementOf<StatusLine, QAccessible::StatusBar>::install();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(10);
    bar_ = new QProgressBar(this);
    bar_->setFixedWidth(140);
    bar_->setMaximumHeight(8);
    // Counted in thousandths, so the glide has fine steps: a share of 0.4567 is shown as 457.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setAccessibleName("Progress of all files");
    mark_ = new QLabel(this);
    line_ = new QLabel(this);
    // The line's own name says what the mark shows and the label reads.
    AccessibleElement::unheard(mark_);
    AccessibleElement::unheard(line_);
    auto palette = line_->palette();
    palette.setColor(QPalette::WindowText, TextColours::secondary(palette));
    line_->setPalette(palette);
    layout->addWidget(bar_);
    layout->addWidget(mark_);
    layout->addWidget(line_, 1);
    glide_ = new QPropertyAnimation(bar_, "value", this);
    glide_->setDuration(glideMilliseconds);
    glide_->setEasingCurve(QEasingCurve::Linear);
    auto* opacity = new QGraphicsOpacityEffect(line_);
    opacity->setOpacity(1);
    // The label takes ownership of the effect, and showLine() gets it back from there with a cast,
    // so the label must keep an effect of this type.
    line_->setGraphicsEffect(opacity);
    fade_ = new QPropertyAnimation(opacity, "opacity", this);
    fade_->setDuration(fadeMilliseconds);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    // Last, because it already uses the labels, both animations and the opacity effect.
    refresh();
}

bool StatusLine::moves() const {
    return isVisible() && !(motion_ && motion_->reduceMotion());
}

void StatusLine::showValue(int value, bool wasShown) {
    // Stopped before the value is read or set, or a running glide would overwrite a jump. The bar
    // keeps the value it had reached, and a new glide sets out from there.
    glide_->stop();
    // A bar that was hidden jumps, so a new batch does not glide from where the last one ended.
    if (!wasShown || !moves() || value == bar_->value()) {
        bar_->setValue(value);
        return;
    }
    glide_->setStartValue(bar_->value());
    glide_->setEndValue(value);
    glide_->start();
}

void StatusLine::showLine(const QString& text) {
    // refresh() often brings the same sentence; returning here keeps it from fading in again each
    // time.
    if (text == line_->text())
        return;
    line_->setText(text);
    fade_->stop();
    if (moves())
        fade_->start();
    else
        static_cast<QGraphicsOpacityEffect*>(line_->graphicsEffect())->setOpacity(1);
}

void StatusLine::refresh() {
    const BatchStatus status(queue_.jobs(), queue_.secondsLeft());
    const bool compressing =
        status.phase && std::holds_alternative<BatchStatus::Compressing>(*status.phase);
    const auto shown = queue_.barShown();
    // Read before setVisible() changes it. isHidden() tells of the bar's own flag, whether or not
    // the window is on screen.
    const bool barWasShown = !bar_->isHidden();
    bar_->setVisible(compressing);
    showValue(int(std::round(shown * 1000)), barWasShown && compressing);
    mark_->setVisible(status.phase && !compressing);
    if (status.phase && std::holds_alternative<BatchStatus::ReadyToSave>(*status.phase))
        mark_->setPixmap(Symbols::pixmap("square.and.arrow.down", Brand::accent(), 16));
    // Nothing can be saved until the originals are back: the line says why, the mark heeds it.
    if (status.phase && std::holds_alternative<BatchStatus::Waiting>(*status.phase))
        mark_->setPixmap(Symbols::pixmap("info.circle", Brand::orange(), 16));
    if (status.phase && std::holds_alternative<BatchStatus::Done>(*status.phase))
        mark_->setPixmap(Symbols::pixmap("checkmark.circle.fill", Brand::green(), 16));
    showLine(QString::fromStdString(status.line.value_or("")));
    setAccessibleName(QString::fromStdString(status.spokenLine.value_or("")));
}

}  // namespace veltrin
