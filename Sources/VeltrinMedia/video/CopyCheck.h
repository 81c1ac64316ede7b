#pragma once

#include <filesystem>

#include "VeltrinCore/video/VideoPlan.h"

// Whether a finished share copy is what its plan promised, before it is published.
namespace veltrin::CopyCheck {

// True when `copy` is a readable MP4 with exactly one H.264 ('avc1') picture track of the
// plan's size, at most one sound track (none when the plan has no sound), a duration within
// the larger of 2 % and 1 s of `sourceSeconds`, and fast start. Never throws.
bool passes(const std::filesystem::path& copy, const VideoPlan& plan, double sourceSeconds);

// True when a "moov" box comes before any "mdat" box among the file's top-level boxes. Reads
// at most 16 bytes per box; every read problem, a box of size 0 and a file that cannot be
// opened give false. Never throws.
bool hasFastStart(const std::filesystem::path& file);

}  // namespace veltrin::CopyCheck
