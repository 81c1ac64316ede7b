#pragma once

#include <ctime>

// Seconds of `clock` (CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID, …) for the benchmarks'
// processor-time figures.
inline double secondsOf(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline double processorSeconds() {
    return secondsOf(CLOCK_PROCESS_CPUTIME_ID);
}
