#pragma once

#include <cstdint>
#include <optional>
#include <span>

// What a movie's edit lists say about speed, and its sample tables about time, which FFmpeg
// does not expose (it makes up for a broken time scale and cuts what its edits leave out):
// read from the bytes of the "moov" box. Pure; nothing here throws.
namespace veltrin::MovieEdits {

// True when the edit list of the track with `trackID` has an entry that plays media (not an
// empty edit) at a rate more than 1 % off normal speed: a slow-motion or sped-up clip.
// `moov` holds the whole "moov" box, header included; a track without an edit list, or boxes
// that cannot be read, give false.
bool hasScaledTime(std::span<const std::uint8_t> moov, std::uint32_t trackID);

// The mean time one sample of the track with `trackID` lasts by its own sample table (its
// media header's time scale and its sample durations), in seconds: NaN when the time scale is
// 0 or past 2^31 - 1, which no valid file has; nothing when the track has fewer than two
// samples or its boxes cannot be read.
std::optional<double> meanSampleSeconds(std::span<const std::uint8_t> moov, std::uint32_t trackID);

}  // namespace veltrin::MovieEdits
