/*
 * Supplies the fixed pose and easing times for each hold. holdPose, holdEntrance and holdRelease
 * test only for anticipating, so any other value is treated as napping.
 */
#include "VeltrinCore/mascot/DozHold.h"

namespace veltrin {

DozPose holdPose(DozHold hold) {
    if (hold == DozHold::anticipating)
        return {.angle = 5,
                .x = 2,
                .y = -4,
                .scaleX = 0.98,
                .scaleY = 1.04,
                .lookX = 0.35,
                .eyeOpen = 1.2,
                .leftWing = -22,
                .rightWing = 18,
                .beakOpen = 0.7,
                .brow = 1};
    return {.angle = -2, .y = 2, .scaleX = 1.02, .scaleY = 0.98, .eyeOpen = 0, .brow = -0.3};
}

DozPose holdExpression(DozHold hold) {
    auto face = holdPose(hold);
    // Resets the seven body and wing channels instead of copying the face, so a new body channel
    // must be reset here too or it shows in the still face.
    const DozPose neutral;
    face.angle = neutral.angle;
    face.x = neutral.x;
    face.y = neutral.y;
    face.scaleX = neutral.scaleX;
    face.scaleY = neutral.scaleY;
    face.leftWing = neutral.leftWing;
    face.rightWing = neutral.rightWing;
    return face;
}

double holdEntrance(DozHold hold) {
    return hold == DozHold::anticipating ? 0.25 : 1.2;
}

double holdRelease(DozHold hold) {
    return hold == DozHold::anticipating ? 0.3 : 0.12;
}

}  // namespace veltrin
