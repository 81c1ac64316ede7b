#pragma once

#include <cstdint>
#include <span>

// What a movie's edit lists say about speed, which FFmpeg does not expose: read from the bytes
// of the "moov" box. Pure; nothing here throws.
namespace veltrin::MovieEdits {

// True when the edit list of the track with `trackID` has an entry that plays media (not an
// empty edit) at a rate more than 1 % off normal speed: a slow-motion or sped-up clip.
// `moov` holds the whole "moov" box, header included; a track without an edit list, or boxes
// that cannot be read, give false.
bool hasScaledTime(std::span<const std::uint8_t> moov, std::uint32_t trackID);

}  // namespace veltrin::MovieEdits
