#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "VeltrinMedia/image/GainMap.h"

namespace veltrin {

class JobContext;

// The HDR gain maps of the image `file`, as its stored pixels lie (see storedGainMaps). Empty
// when it has none; nothing when one is there but cannot be read. Throws SystemError when the
// file cannot be read, DecodeDeadline::Stopped when a DecodeDeadline stopped a map's decoding.
std::optional<std::vector<GainMap>> gainMapsOf(const std::filesystem::path& file);

// Whether a copy of `file` would have to keep gain maps to keep its HDR highlights: it has one,
// or one that cannot be read. Throws as gainMapsOf does.
bool carriesGainMaps(const std::filesystem::path& file);

// The gain maps of `file` turned upright by the EXIF `orientation` 1–8 of its primary image, so
// that they fit its upright pixels. Nothing, not a partial list, when any map cannot be read or
// turned. Throws as gainMapsOf does, and VeltrinError when a map's pixels cannot be held in
// memory.
std::optional<std::vector<GainMap>> uprightGainMaps(const std::filesystem::path& file,
                                                    int orientation);

// Whether `copy` brightens the HDR highlights of `source` as the source does: their renditions
// agree to HDRGainMap::minimumAgreement. A source without a lifted pixel is kept by any copy;
// a source or a copy that cannot be rendered is not. Throws only DecodeDeadline::Stopped, when a
// DecodeDeadline stopped a decoding.
bool keepsHDR(const std::filesystem::path& source, const std::filesystem::path& copy);

// Gives the JPEG copy `jpeg` (in the job's scratch folder) the first of the upright `maps` (a
// JPEG's MPF index holds one; later maps are not carried) as a gain-map JPEG of quality 90
// with its version and headroom in XMP. The joined file replaces `jpeg` only when it opens as
// a JPEG and keeps the working copy's HDR highlights; otherwise `jpeg` is left byte for byte as
// it was. Answers whether it was replaced. "gainmap-donor.jpg" and "gainmap-joined.jpg" never
// outlive the call. Throws SystemError or std::filesystem::filesystem_error when a file cannot
// be read, written or replaced, DecodeDeadline::Stopped when a DecodeDeadline stopped a
// decoding.
bool attachGainMaps(const JobContext& job, const std::vector<GainMap>& maps,
                    const std::filesystem::path& jpeg);

}  // namespace veltrin
