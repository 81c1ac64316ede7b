#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "VeltrinMedia/image/PixelBuffer.h"

namespace veltrin::testing {

// HEIC photographs that carry an HDR gain map the way a phone's camera writes them, assembled
// for tests since libheif can encode images but cannot attach one as auxiliary to another.

// The auxiliary type that names an HDR gain map in a HEIC.
inline constexpr std::string_view appleHDRGainMapType = "urn:com:apple:photo:2020:aux:hdrgainmap";

// EXIF (a TIFF stream, as libheif stores it after its 4-byte offset) whose Exif IFD holds an
// Apple maker note ("Apple iOS" header, version 1, "MM", then an IFD whose offsets count from
// the maker note's start) with tag 33 (0x0021) and tag 48 (0x0030) as signed rationals.
// Each value is stored as the nearest millionth, reduced; throws std::invalid_argument when
// that does not fit in 32 bits.
std::vector<std::uint8_t> appleMakerNoteEXIF(double tag33, double tag48);

// A HEIC file: the primary image `photo` (8-bit RGB or RGBA PixelBuffer) encoded by libheif's
// HEVC encoder at quality 90, with `exif` attached to it when not empty, and `gainMap`
// (an 8-bit one-channel PixelBuffer, any size) encoded as a monochrome HEVC image and attached
// to the primary as an auxiliary image of `auxiliaryType` (an "auxl" reference from the gain
// map item to the primary, an "auxC" property with the type as a NUL-terminated string).
// `orientation` 1–8: the primary item (only) gets the "irot"/"imir" properties that make a
// reader turn its stored pixels by that EXIF orientation (1: none); its stored pixels are
// `photo` as given. An RGBA photo keeps its alpha, which libheif stores as an auxiliary image
// of its own. libheif 1.15 stores a picture with a side that is odd or under 64 pixels as a grid
// of one padded tile, and cannot decode a grid of gray tiles to heif_colorspace_monochrome (ask
// for YCbCr and read the Y plane); a gain map with even sides of 64 or more is a single item.
// Throws std::runtime_error when libheif fails or the HEIC cannot be rewritten,
// std::invalid_argument for pixels or an orientation outside the above.
std::vector<std::uint8_t> hdrHEIC(const PixelBuffer& photo, const PixelBuffer& gainMap,
                                  std::span<const std::uint8_t> exif,
                                  std::string_view auxiliaryType = appleHDRGainMapType,
                                  int orientation = 1);

}  // namespace veltrin::testing
