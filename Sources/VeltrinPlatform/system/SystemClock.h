#pragma once

#include "VeltrinCore/base/Clock.h"

namespace veltrin {

// The system's monotonic clock (std::chrono::steady_clock). One shared instance without state
// serves every caller on any thread and lives as long as the program.
const Clock& systemClock();

}  // namespace veltrin
