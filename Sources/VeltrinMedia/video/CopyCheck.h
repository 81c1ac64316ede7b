#pragma once

#include <filesystem>

#include "VeltrinCore/video/VideoPlan.h"
#include "VeltrinMedia/video/VideoSource.h"

// Whether a finished share copy is what its plan promised, before it is published.
namespace veltrin::CopyCheck {

// True when `copy` is a readable MP4 with exactly one H.264 ('avc1') picture track of the
// plan's size, at most one sound track (none when the plan has no sound), a duration within
// the larger of 2 % and 1 s of the source's probed one, and fast start; and when its sound,
// if it has any, is in step with the source's: as FFmpeg plays both, it starts where the
// source's sound starts and ends where it ends (at the copy's picture's end at the latest),
// both taken from `videoStart`, the source's time at the copy's first picture, within one
// sound frame (1024 samples at the copy's rate, or the source's longest packet) and the
// millisecond an edit list counts in. Never throws.
bool passes(const std::filesystem::path& copy, const VideoPlan& plan, const VideoSource& source,
            double videoStart);

// True when a "moov" box comes before any "mdat" box among the file's top-level boxes. Reads
// at most 16 bytes per box; every read problem, a box of size 0 and a file that cannot be
// opened give false. Never throws.
bool hasFastStart(const std::filesystem::path& file);

}  // namespace veltrin::CopyCheck
