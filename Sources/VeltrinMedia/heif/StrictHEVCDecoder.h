#pragma once

#include <stdexcept>

#include "VeltrinCore/base/Clock.h"

namespace veltrin::StrictHEVCDecoder {

// The message of the decoding error a damaged HEVC stream gives once the strict decoder is in
// use; the reader answers it with the damaged-HEIC refusal.
inline constexpr const char* corruptStream = "corrupt HEVC stream";
// What a reader throws for a picture the deadline stopped: neither damage nor a refusal, so
// the caller decides what the time that ran out means.
struct Stopped : std::runtime_error {
    Stopped() : std::runtime_error("HEVC decoding stopped at its deadline") {}
};

// While it lives, every HEVC picture the strict decoder decodes in this process, on any
// thread, fails as soon as `clock` reaches `deadline`: it is checked before each picture (each
// tile of a grid) and between the units of its stream. One at a time; `clock` must outlive it.
class Deadline {
  public:
    Deadline(const Clock& clock, Clock::TimePoint deadline);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

// True while a Deadline lives whose time has come: a decoding that failed then was stopped.
bool isPastDeadline();

// Puts, once per process and before any HEVC image is decoded, a libheif HEVC decoder over
// libde265 in front of libheif's own: it decodes the same pixels but fails a picture whose
// stream libde265 reports broken (a slice that ends early, a header out of range…), which
// libheif's own decoder passes on as if whole. Safe from any thread.
void use();

}  // namespace veltrin::StrictHEVCDecoder
