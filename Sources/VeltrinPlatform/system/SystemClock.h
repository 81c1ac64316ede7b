#pragma once

#include <cstdint>

#include "VeltrinCore/base/Clock.h"

namespace veltrin {

// The system's monotonic clock (std::chrono::steady_clock). One shared instance without state
// serves every caller on any thread and lives as long as the program.
const Clock& systemClock();

// The processor time of the thread that reads it (CLOCK_THREAD_CPUTIME_ID): the work that thread
// has done, however busy the machine is. One shared instance without state, as systemClock's;
// only times read on the same thread compare.
const Clock& threadProcessorClock();

// The calendar time in whole seconds since 1970, from the system's wall clock, which a user or
// a time service may set: for comparing with file times and for dates kept across runs, never
// for measuring how long something takes.
std::int64_t calendarSeconds();

}  // namespace veltrin
