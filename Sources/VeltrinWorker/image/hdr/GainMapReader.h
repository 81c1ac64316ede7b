#pragma once

#include <optional>
#include <vector>

#include "VeltrinMedia/image/GainMap.h"
#include "VeltrinMedia/image/ImageSource.h"

namespace veltrin {

// The Apple HDR gain maps of `source`'s primary image, in the orientation of its stored pixels,
// each with its own XMP and its headroom (from that XMP, else from the primary's EXIF maker
// note). A HEIC's are its auxiliary images of type GainMap::appleHDRType, decoded by libheif;
// a JPEG's is the second image of its MPF index when that image's XMP binds the Apple gain map
// namespace. Other kinds of gain map are not read: a HEIC's ISO "tmap" is passed over, while a
// JPEG whose second image is Adobe's or the ISO kind of gain map gives nothing. Empty when the
// source has none; nothing when one is there but cannot be decoded. Throws only
// DecodeDeadline::Stopped, when a DecodeDeadline stopped a map's decoding.
std::optional<std::vector<GainMap>> storedGainMaps(const ImageSource& source);

}  // namespace veltrin
