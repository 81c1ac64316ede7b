#pragma once

#include <cstdint>

// The constant-rate grid on which decoded pictures are placed for the encoder. Slot k is due
// at t0 + k ÷ fps; each picture fills the slots due before the next picture's time (less a
// millisecond of slack), so a faster source loses pictures evenly and gaps or slower sources
// repeat them. Not thread-safe; one per stream.
namespace veltrin {

class FrameGrid {
  public:
    // `fps` is the copy's rate (positive, finite), `durationSeconds` the source's length, which
    // bounds the slots a stream may fill. Throws VeltrinError with the broken-timing sentence
    // when either cannot give a bound.
    FrameGrid(double t0, double fps, double durationSeconds);

    // How many slots the held picture fills when the next picture (or the track's end) comes
    // at `next` seconds: 0 when no slot needs it. Throws VeltrinError with the broken-timing
    // sentence when `next` is not finite, when one picture would fill more than 120 s plus one
    // slot, or when the stream would pass its slot cap.
    std::int64_t place(double next);

    // True when most pictures came less than a millisecond after the one before (at least two
    // of them): times that do not move, which would freeze the copy on one or two pictures
    // however many the source has.
    bool collapsed() const;

    // Whether samples `seconds` apart on average are believable for pictures: one every half
    // millisecond to 120 s. A broken time scale or zero or enormous sample durations fall
    // outside, however the demuxer makes up for them.
    static bool plausibleSpacing(double seconds);

    std::int64_t filled() const { return filled_; }
    double start() const { return t0_; }

  private:
    double t0_;
    double interval_;
    std::int64_t cap_;
    std::int64_t filled_ = 0;
    double latest_;
    std::int64_t placed_ = 0;
    std::int64_t bunched_ = 0;
};

}  // namespace veltrin
