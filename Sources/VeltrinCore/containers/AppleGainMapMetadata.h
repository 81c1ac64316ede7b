#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What an Apple HDR gain map says about itself: how much brighter than SDR white its HDR
// rendition may go (the headroom, a linear factor of at least 1), read from the gain map's XMP
// or from the photo's EXIF maker note, and the XMP packet that a gain map we encode carries.
// Every reader looks only inside the bytes it is given and answers nothing for anything
// malformed; none throws.
namespace veltrin::AppleGainMapMetadata {

// The XMP namespace of the gain map's properties.
inline constexpr std::string_view xmpNamespace = "http://ns.apple.com/HDRGainMap/1.0/";
// The version a gain map carries when its source names none.
inline constexpr std::int64_t defaultVersion = 65536;

// The headroom that the maker note's values (tags 33 and 48) stand for, as Apple documents it
// for its HDR photos: a number of stops, of which negative counts as none, raised to a power
// of two.
double headroomFromMakerNoteValues(double tag33, double tag48);

// The headroom from the "Apple iOS" maker note of `exif` (IFD0 → Exif IFD → MakerNote), which
// may begin with "Exif\0\0" or directly with the TIFF header. Nothing when a directory, tag 33
// or tag 48 is missing, a value is not a rational with a nonzero denominator, or any offset
// points outside the bytes.
std::optional<double> headroomFromMakerNote(std::span<const std::uint8_t> exif);

// The HDRGainMapHeadroom property of `xmp` (an attribute or an element, under whichever prefix
// the packet binds to `xmpNamespace`); nothing when absent, unreadable, not finite or below 1.
std::optional<double> headroomFromXMP(std::string_view xmp);

// A gain map's headroom: from its own `xmp`, else from the photo's `exif` maker note.
std::optional<double> headroom(std::string_view xmp, std::span<const std::uint8_t> exif);

// The HDRGainMapVersion property of `xmp`, a whole number from 0 to 2^32 − 1; nothing otherwise.
std::optional<std::int64_t> versionFromXMP(std::string_view xmp);

// An XMP packet holding HDRGainMapVersion `version` and HDRGainMapHeadroom `headroom`, numbers
// written the same in every locale.
std::string xmpPacket(std::int64_t version, double headroom);

}  // namespace veltrin::AppleGainMapMetadata
