#pragma once

#include <array>

#include "VeltrinCore/mascot/DozPose.h"

namespace veltrin {

// A state the bird holds until it is released.
enum class DozHold {
    anticipating,  // files are being dragged over the window
    napping,       // the user has been idle
};

inline constexpr std::array allDozHolds{DozHold::anticipating, DozHold::napping};

// What the system lets the bird show.
enum class DozMotion {
    animated,  // full motion
    still,     // no movement of the body; a hold shows only its face, reached at once
    off,       // no motion and no hold at all
};

inline constexpr std::array allDozMotions{DozMotion::animated, DozMotion::still, DozMotion::off};

// The hold's full pose.
DozPose holdPose(DozHold hold);
// The hold's face alone: its pose with the whole body and both wings at neutral.
DozPose holdExpression(DozHold hold);
// Seconds to ease into the hold, and out of it.
double holdEntrance(DozHold hold);
double holdRelease(DozHold hold);

}  // namespace veltrin
