#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The metadata of a JPEG whose pixels a lossless transform has just turned upright, carried
// over whole from the original. Reads only inside the bytes it is given; never throws.
namespace veltrin::UprightJPEG {

// `jpeg` with its metadata made to agree with upright pixels: the orientation tag of the EXIF
// first image directory set to 1, and every Multi-Picture index left out, because the turned
// file holds only the primary image the index no longer describes. Every other byte stays.
// Nothing when the marker segments cannot be read (GainMapJPEG::segments).
std::optional<std::vector<std::uint8_t>> withUprightMetadata(std::span<const std::uint8_t> jpeg);

}  // namespace veltrin::UprightJPEG
