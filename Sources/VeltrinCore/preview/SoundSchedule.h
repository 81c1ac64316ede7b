#pragma once

#include <cstdint>

namespace veltrin {

// Keeps a video pair's sound in step with its pictures through a sound output that lags. The
// output plays what it is handed in order, so a frame handed over now is heard once all that
// it holds ahead of it has played: (handed − heard) later. Sound frame s, counted from the media
// time the pictures start at, belongs at `start` + s ÷ rate on the pictures' clock. Before each
// hand-over the feed asks how far its next sound frame is from the one due then, and puts
// silence first or skips sound. Plain value; times are seconds of the pictures' monotonic clock.
class SoundSchedule {
  public:
    // Gaps up to this stay uncorrected: an output's report of what it played jumps by some
    // 30 ms when it estimates its own latency anew, and a correction is heard as a gap or a
    // jump. Sound within 40 ms of its picture passes for in step.
    static constexpr double tolerance = 0.04;
    // The most an output is believed to hold; a longer queue means its report of what it played
    // is stuck, and the feed goes on as if it held this much.
    static constexpr double longestQueue = 0.5;

    // `rate`: frames per second, positive.
    SoundSchedule(double start, int rate) : start_(start), rate_(rate) {}

    // At `now`, with `handed` frames handed to the output so far (silence included), `sound`
    // frames of the sound handed over or skipped so far and `heard` seconds that the output
    // reports as played: the frames of silence to hand over first (positive) or of sound to
    // skip (negative) so that the next sound frame is heard on time; 0 within the tolerance.
    std::int64_t correction(double now, std::int64_t handed, std::int64_t sound,
                            double heard) const;

  private:
    double start_;
    int rate_;
};

}  // namespace veltrin
