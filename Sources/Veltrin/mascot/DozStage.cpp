/*
 * Keeps two poses, the written target and the drawn one, and moves the drawn one with a 0-to-1
 * animation that blends from a saved start towards the target. Ticks and jumps alike go through
 * show(), which stores the drawn pose and signals if it differs. Writing a new pose stops the
 * running animation first, so a new move starts where the bird is drawn.
 */
#include "Veltrin/mascot/DozStage.h"

#include <QPointF>
#include <cmath>

namespace veltrin {
namespace {

QEasingCurve bezier(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

}  // namespace

DozStage::DozStage(QObject* parent) : QObject(parent) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { show(from_.interpolated(pose_, value.toDouble())); });
}

void DozStage::setPose(const DozPose& pose) {
    animation_.stop();
    bool written = pose != pose_;
    pose_ = pose;
    if (written)
        emit poseChanged();
    show(pose);
}

void DozStage::animatePose(const DozPose& pose, double seconds, const QEasingCurve& curve) {
    if (pose == pose_)
        return;
    // A time that rounds to zero jumps: 0.0004 s gives 0 ms, while 0.25 s gives 250 ms.
    int milliseconds = static_cast<int>(std::lround(seconds * 1000));
    if (milliseconds <= 0) {
        setPose(pose);
        return;
    }
    animation_.stop();
    from_ = shown_;
    pose_ = pose;
    emit poseChanged();
    animation_.setDuration(milliseconds);
    animation_.setEasingCurve(curve);
    animation_.start();
}

QEasingCurve DozStage::easeInOut() {
    return bezier({0.42, 0}, {0.58, 1});
}

QEasingCurve DozStage::easeOut() {
    return bezier({0, 0}, {0.58, 1});
}

void DozStage::show(const DozPose& pose) {
    if (pose == shown_)
        return;
    shown_ = pose;
    emit shownPoseChanged();
}

}  // namespace veltrin
