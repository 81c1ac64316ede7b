#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

#include "VeltrinCore/mascot/DozPose.h"

namespace veltrin {

// Holds the bird's pose for the views that draw it and animates changes of it. Main thread
// only.
class DozStage : public QObject {
    Q_OBJECT

  public:
    explicit DozStage(QObject* parent = nullptr);

    // The pose last written: the one the bird is in, or moving to.
    const DozPose& pose() const { return pose_; }
    // The pose drawn now, part of the way through an animation.
    const DozPose& shownPose() const { return shown_; }

    // Jumps to `pose`, ending any animation. Writing the pose the bird already shows at rest
    // notifies no one.
    void setPose(const DozPose& pose);
    // Moves from the pose drawn now to `pose` over `seconds` along `curve`; no time jumps.
    // Writing the pose already written changes nothing.
    void animatePose(const DozPose& pose, double seconds, const QEasingCurve& curve);

    // The standard curves: cubic Béziers through (0.42, 0), (0.58, 1) and (0, 0), (0.58, 1).
    static QEasingCurve easeInOut();
    static QEasingCurve easeOut();

  signals:
    // The written pose changed.
    void poseChanged();
    // The drawn pose changed: a jump or a frame of an animation.
    void shownPoseChanged();

  private:
    void show(const DozPose& pose);

    DozPose pose_;
    DozPose shown_;
    DozPose from_;
    QVariantAnimation animation_;
};

}  // namespace veltrin
