#pragma once

#include <limits>

namespace veltrin {

// The moment (seconds of a monotonic clock) before which no drift correction may follow a
// common start of both players. A new window allows corrections at once. Plain value.
class VideoSyncWindow {
  public:
    double notBefore() const { return notBefore_; }

    // A start was requested at `now` to begin `delay` later: corrections wait until 0.1 s
    // after that start.
    void scheduled(double now, double delay) {
        notBefore_ = now + delay + 0.1;
        started_ = now + delay;
        streak_ = 0;
    }
    // A correction restarted both at `now` to begin `delay` later. Each correction that
    // follows another without the players found in step between them waits twice as long
    // after its start as the one before (0.1 s, 0.2 s, 0.4 s, … at most 3.2 s), so that a
    // player too slow for its file is not sent back to a key frame over and over.
    void corrected(double now, double delay);
    // The players were found in step at `now`. Once that is a second or more after the last
    // start, the next correction waits the usual 0.1 s: a player too slow for its file keeps
    // in step for a moment after every start, and must not bring the short waits back.
    void inStep(double now) {
        if (now >= started_ + 1)
            streak_ = 0;
    }
    // A finite drift beyond the tolerance, once the window has passed.
    bool needsCorrection(double now, double drift, double tolerance) const;

  private:
    double notBefore_ = -std::numeric_limits<double>::infinity();
    double started_ = -std::numeric_limits<double>::infinity();
    int streak_ = 0;  // corrections since the players were last found in step
};

}  // namespace veltrin
