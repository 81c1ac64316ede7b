#pragma once

#include <cstdint>
#include <string>

namespace veltrin {

// The shared timeline of a video pair: frame arithmetic, seek targets that land inside their
// frame, the drift playback tolerates and the clock texts. Times are seconds from the first
// frame. Plain value, usable from any thread; nothing here fails.
class VideoTimeline {
  public:
    // How far past the start of its frame a seek target lies.
    static constexpr double landing = 0.001;

    // A duration that is not finite and above 0 becomes 0; a rate that is not finite and at
    // least 1 becomes 30.
    explicit VideoTimeline(double duration = 0, double fps = 30);

    double duration() const { return duration_; }
    double fps() const { return fps_; }
    double frameSeconds() const { return 1 / fps_; }
    std::int64_t lastFrame() const;
    // The frame shown at `position`, clamped to the timeline; 0 for a position not finite.
    std::int64_t frame(double position) const;
    // The seek target of frame `index` (clamped): 1 ms into it, never closer than 0.5 ms to
    // the end.
    double time(std::int64_t index) const;
    double snapped(double position) const;
    double stepped(double from, std::int64_t by) const;
    // Half a frame.
    double allowedDrift() const { return 0.5 / fps_; }

    // "0:59", "1:02:05": whole seconds, anything not finite or negative as 0:00.
    static std::string label(double seconds);
    // "1:05 of 3:20".
    std::string spoken(double position) const;

    bool operator==(const VideoTimeline&) const = default;

  private:
    double duration_;
    double fps_;
};

}  // namespace veltrin
