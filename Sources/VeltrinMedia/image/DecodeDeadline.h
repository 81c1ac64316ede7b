#pragma once

#include "VeltrinCore/base/Clock.h"

namespace veltrin {

// The time by which every picture decoded in this process must be done: while one lives, each
// of our readers (PNG, JPEG, WebP, AVIF, HEIC, and the thumbnails made from them) stops as soon
// as `clock` reaches `deadline`, checked as it begins and as it goes (between rows, scans,
// chunks of data or pictures, as its codec allows), on any thread. A job sets it to its own time
// budget, so that a picture too large for the time left ends the job by its budget rather than at
// the application's stop. One at a time; `clock` must outlive it.
class DecodeDeadline {
  public:
    // What a reader throws for a picture the deadline stopped, and what a job's step throws
    // when the job's budget stops an outside program it runs: neither damage nor a refusal, so
    // the caller decides what the time that ran out means. Not a std::exception, on purpose:
    // the handlers that take any failure of a measurement or a preview for its absence must not
    // take the time running out for one, so it passes them on its way to whoever set the
    // deadline.
    struct Stopped {};

    DecodeDeadline(const Clock& clock, Clock::TimePoint deadline);
    ~DecodeDeadline();
    DecodeDeadline(const DecodeDeadline&) = delete;
    DecodeDeadline& operator=(const DecodeDeadline&) = delete;

    // True while a deadline lives whose time has come.
    static bool hasPassed();
    // Throws Stopped when hasPassed().
    static void check();
};

}  // namespace veltrin
