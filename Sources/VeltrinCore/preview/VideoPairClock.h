#pragma once

namespace veltrin {

// Maps the pair's shared position (seconds since the comparison's first frame) to each
// player's own media time and back. Each offset is that file's first-frame time. Plain value,
// usable from any thread.
class VideoPairClock {
  public:
    // Offsets that are not finite count as 0.
    explicit VideoPairClock(double originalStart = 0, double copyStart = 0);

    double originalStart() const { return originalStart_; }
    double copyStart() const { return copyStart_; }

    double originalTime(double position) const { return position + originalStart_; }
    double copyTime(double position) const { return position + copyStart_; }
    // A media time before the player's first frame (or not a number) reads position 0.
    double positionOfOriginal(double mediaTime) const;
    double positionOfCopy(double mediaTime) const;

  private:
    double originalStart_;
    double copyStart_;
};

}  // namespace veltrin
