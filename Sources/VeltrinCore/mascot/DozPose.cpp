#include "VeltrinCore/mascot/DozPose.h"

namespace veltrin {

DozPose::Offset DozPose::offset(double size, double motionScale) const {
    return {x * size / 160 * motionScale, y * size / 160 * motionScale};
}

DozPose DozPose::interpolated(const DozPose& target, double t) const {
    auto mix = [t](double from, double to) { return from + (to - from) * t; };
    return {mix(angle, target.angle),
            mix(x, target.x),
            mix(y, target.y),
            mix(scaleX, target.scaleX),
            mix(scaleY, target.scaleY),
            mix(lookX, target.lookX),
            mix(eyeOpen, target.eyeOpen),
            mix(leftWing, target.leftWing),
            mix(rightWing, target.rightWing),
            mix(beakOpen, target.beakOpen),
            mix(brow, target.brow),
            mix(lookY, target.lookY),
            mix(leftBrow, target.leftBrow),
            mix(browKnit, target.browKnit)};
}

}  // namespace veltrin
