/*
 * Paints a stage's drawn pose in a fixed-size square widget and repaints when the stage signals a
 * new one. Size and motion scale set the margin, and the margin sets both the widget's size and
 * the bird's place in it.
 */
#include "Veltrin/mascot/StagedDoz.h"

#include <QPainter>
#include <cmath>

#include "Veltrin/mascot/DozStage.h"

namespace veltrin {

StagedDoz::StagedDoz(DozStage& stage, double size, double motionScale, QWidget* parent)
    : QWidget(parent), stage_(stage), size_(size), motionScale_(motionScale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Calls sizeHint(), which needs the size and the scale already initialised.
    setFixedSize(sizeHint());
    connect(&stage_, &DozStage::shownPoseChanged, this, qOverload<>(&QWidget::update));
}

// The widest reach of the gestures: ten units of a 160-unit bird, scaled like the offsets.
double StagedDoz::margin() const {
    return std::ceil(12 * size_ / 160 * motionScale_);
}

QRectF StagedDoz::birdRect() const {
    return {margin(), margin(), size_, size_};
}

QSize StagedDoz::sizeHint() const {
    // At size 180 and scale 1 the margin is 13.5 rounded up to 14, so the side is 180 + 28 = 208.
    int side = static_cast<int>(std::ceil(size_ + 2 * margin()));
    return {side, side};
}

void StagedDoz::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.translate(birdRect().topLeft());
    Doz{size_, stage_.shownPose(), DozArtworkStyle::articulated, motionScale_, colorScheme(*this)}
        .paint(painter);
}

DozColorScheme colorScheme(const QWidget& widget) {
    bool dark = widget.palette().color(QPalette::Window).lightnessF() < 0.5;
    return dark ? DozColorScheme::dark : DozColorScheme::light;
}

}  // namespace veltrin
