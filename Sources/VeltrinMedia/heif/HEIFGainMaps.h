#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "VeltrinMedia/image/GainMap.h"

// The Apple HDR gain maps of a HEIC, read with libheif.
namespace veltrin::HEIFGainMaps {

// The auxiliary images of type GainMap::appleHDRType of the primary image in `file`, in the
// orientation of its stored pixels, each with its own XMP and its headroom (from that XMP, else
// from the primary's EXIF maker note); other auxiliary images (alpha, depth, an ISO "tmap") are
// passed over. Empty when there is none; nothing when the file cannot be read or a gain map
// cannot be decoded. Throws DecodeDeadline::Stopped when a DecodeDeadline stopped a map's
// decoding (which is no map that cannot be read); nothing else.
std::optional<std::vector<GainMap>> read(std::span<const std::uint8_t> file);

}  // namespace veltrin::HEIFGainMaps
