#pragma once

#include <filesystem>
#include <string>

#include "VeltrinCore/video/VideoPlan.h"
#include "VeltrinMedia/video/VideoSource.h"

// Whether a finished share copy is what its plan promised, before it is published.
namespace veltrin::CopyCheck {

// What the check found of a copy.
struct Verdict {
    enum class Outcome { passes, malformed, soundOutOfStep };
    Outcome outcome = Outcome::malformed;
    std::string detail;  // for the log: what did not hold, or how the sound compared

    bool passes() const { return outcome == Outcome::passes; }
};

// Passes when `copy` is a readable MP4 with exactly one H.264 ('avc1') picture track of the
// plan's size lasting within the larger of 2 % and 1 s of the source's probed duration, at
// most one sound track (none when the plan has no sound), and fast start (else malformed);
// and when its sound, if it has any, plays what the source's plays from `videoStart` (the
// source's time at the copy's first picture) at every moment, to within one frame of the
// copy's sound, as FFmpeg plays both, the source's mixed at `soundGain`, the gain the copy's sound
// was mixed at (SoundComparison; else soundOutOfStep). Never throws.
Verdict check(const std::filesystem::path& copy, const VideoPlan& plan, const VideoSource& source,
              double videoStart, double soundGain);

// True when a "moov" box comes before any "mdat" box among the file's top-level boxes. Reads
// at most 16 bytes per box; every read problem, a box of size 0 and a file that cannot be
// opened give false. Never throws.
bool hasFastStart(const std::filesystem::path& file);

}  // namespace veltrin::CopyCheck
