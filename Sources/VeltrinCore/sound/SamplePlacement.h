#pragma once

#include <cstdint>
#include <optional>

// Places decoded sound on a copy's timeline by its times, so that an encoded copy plays each
// sample when its source plays it: a gap in the source (an empty edit, a late start after
// the first sample) becomes silence, and samples timed before the end of those already placed
// (the overhang of a packet cut by an edit) are left out. Counts in samples at the decoded
// rate; the copy's timeline is the source's less its start, and ends at `end`. Pure; one per
// stream.
namespace veltrin {

class SamplePlacement {
  public:
    struct Settings {
        std::int64_t end = 0;
        // How far the sound may drift from its times before it is put back: less than a
        // packet, more than the rounding of coarse time stamps.
        std::int64_t tolerance = 0;
        // Whether samples timed too early are left out (an edited movie), or kept after those
        // before them (a fragmented movie, whose times a writer may have rounded by a packet).
        bool trimOverlaps = true;
        // The first sample plays at 0, after silence, when it comes at most this late: a start
        // too close to 0 for a muxer to give it an empty edit.
        std::int64_t leastDelay = 0;
    };

    // What to do with one decoded piece: first `silence` samples of silence, then leave out
    // its first `skip` samples and keep the next `keep`.
    struct Step {
        std::int64_t silence = 0;
        std::int64_t skip = 0;
        std::int64_t keep = 0;
        bool operator==(const Step&) const = default;
    };

    explicit SamplePlacement(const Settings& settings) : settings_(settings) {}

    // Places `count` samples whose first plays at `start` (nothing: right after the last ones).
    Step place(std::optional<std::int64_t> start, std::int64_t count);

    // Where the first placed sample plays: nothing before one is placed.
    std::optional<std::int64_t> start() const { return start_; }
    // Where the placed samples end.
    std::int64_t position() const { return position_; }

  private:
    Step first(std::int64_t start, std::int64_t count);
    // How many samples the window still takes.
    std::int64_t room() const;

    Settings settings_;
    std::optional<std::int64_t> start_;
    std::int64_t position_ = 0;
};

}  // namespace veltrin
