/*
 * Scales a pose's displacement to the drawn size and blends two poses channel by channel.
 */
#include "VeltrinCore/mascot/DozPose.h"

namespace veltrin {
namespace {

// interpolated() walks this table, so a channel left out would stay at its default in every blend.
constexpr double DozPose::*channels[] = {
    &DozPose::angle, &DozPose::x,       &DozPose::y,        &DozPose::scaleX,    &DozPose::scaleY,
    &DozPose::lookX, &DozPose::eyeOpen, &DozPose::leftWing, &DozPose::rightWing, &DozPose::beakOpen,
    &DozPose::brow,  &DozPose::lookY,   &DozPose::leftBrow, &DozPose::browKnit};

}  // namespace

DozPose::Offset DozPose::offset(double size, double motionScale) const {
    // At size 80 and scale 2.5, an x of 2 becomes 2.5.
    return {x * size / 160 * motionScale, y * size / 160 * motionScale};
}

DozPose DozPose::interpolated(const DozPose& target, double t) const {
    DozPose mixed;
    for (auto channel : channels)
        mixed.*channel = this->*channel + (target.*channel - this->*channel) * t;
    return mixed;
}

}  // namespace veltrin
