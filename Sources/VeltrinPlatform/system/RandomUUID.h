#pragma once

#include "VeltrinCore/base/UUID.h"

namespace veltrin {

// A new random (version 4) identifier, its bytes from the system's random source (getrandom).
// Safe from any thread. Throws SystemError when the source cannot be read.
UUID randomUUID();

}  // namespace veltrin
