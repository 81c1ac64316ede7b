#pragma once

#include "VeltrinCore/mascot/DozHold.h"

namespace veltrin {

// Where the window stands: on screen and in use, on screen while another application is in
// use, or hidden (minimised or closed).
enum class DozScenePhase { active, inactive, background };

// How much the mascot may move, from the system's settings and the window's state.
struct DozPermission {
    bool reduceMotion = false;  // the desktop asks for less motion
    DozScenePhase scenePhase = DozScenePhase::active;
    bool lowPower = false;  // the power profile saves power
    bool appActive = true;

    // The motion allowed: off in low power or when hidden, still with less motion, else
    // animated. An inactive window does not count here.
    DozMotion holds() const;
    // Whether gestures may play: only with full motion in an active window of the active
    // application.
    bool canMove() const;

    bool operator==(const DozPermission&) const = default;
};

}  // namespace veltrin
