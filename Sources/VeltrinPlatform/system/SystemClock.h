#pragma once

#include <cstdint>

#include "VeltrinCore/base/Clock.h"

namespace veltrin {

// The system's monotonic clock (std::chrono::steady_clock). One shared instance without state
// serves every caller on any thread and lives as long as the program.
const Clock& systemClock();

// The calendar time in whole seconds since 1970, from the system's wall clock, which a user or
// a time service may set: for comparing with file times and for dates kept across runs, never
// for measuring how long something takes.
std::int64_t calendarSeconds();

}  // namespace veltrin
