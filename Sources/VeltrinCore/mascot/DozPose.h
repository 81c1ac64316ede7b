#pragma once

namespace veltrin {

// One pose of the bird: fourteen channels that the artwork and the mascot view draw. The
// whole-body channels (angle, x, y, scaleX, scaleY) are applied by the mascot view about the
// bottom centre of the bird; the others by the artwork. The defaults are the neutral pose.
struct DozPose {
    double angle = 0;  // whole-body tilt in degrees, clockwise on screen
    double x = 0;      // displacement in units of a 160-unit bird, positive to the right
    double y = 0;      // the same, positive downwards
    double scaleX = 1;
    double scaleY = 1;
    double lookX = 0;      // gaze, horizontal
    double eyeOpen = 1;    // 0 closed, 1 normal, above 1 wide
    double leftWing = 0;   // degrees; the artwork turns the wing by the opposite angle
    double rightWing = 0;  // likewise
    double beakOpen = 0;   // 0 closed, 1 wide open
    double brow = 0;       // both brows raised (positive) or lowered (negative)
    double lookY = 0;      // gaze, vertical
    double leftBrow = 0;   // the near brow raised on its own
    double browKnit = 0;   // brows knitted together, a worried look

    // The motion scale of the bird in the main window's header.
    static constexpr double headerMotionScale = 2.5;

    struct Offset {
        double x = 0;
        double y = 0;
        bool operator==(const Offset&) const = default;
    };

    // The on-screen displacement, in points, of the pose's x and y for a bird `size` points
    // tall.
    Offset offset(double size, double motionScale) const;

    // Every channel moved the fraction `t` of the way from this pose to `target` (0 gives this
    // pose, 1 the target; eased fractions outside 0 … 1 overshoot).
    DozPose interpolated(const DozPose& target, double t) const;

    bool operator==(const DozPose&) const = default;
};

}  // namespace veltrin
