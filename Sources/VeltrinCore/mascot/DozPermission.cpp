/*
 * Ranks the limits on motion: in holds(), low power or a hidden window outweighs reduced motion,
 * while any one of them stops canMove().
 */
#include "VeltrinCore/mascot/DozPermission.h"

namespace veltrin {

DozMotion DozPermission::holds() const {
    if (lowPower || scenePhase == DozScenePhase::background)
        return DozMotion::off;
    if (reduceMotion)
        return DozMotion::still;
    return DozMotion::animated;
}

bool DozPermission::canMove() const {
    return !reduceMotion && !lowPower && appActive && scenePhase == DozScenePhase::active;
}

}  // namespace veltrin
