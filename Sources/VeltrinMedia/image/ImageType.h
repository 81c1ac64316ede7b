#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace veltrin {

// The type identifiers the image layer recognises by a file's content.
namespace ImageType {

inline constexpr const char* png = "public.png";
inline constexpr const char* jpeg = "public.jpeg";
inline constexpr const char* webp = "org.webmproject.webp";
inline constexpr const char* avif = "public.avif";
inline constexpr const char* heic = "public.heic";
inline constexpr const char* heif = "public.heif";

// The type of a file from its first bytes (at least the first 4,096 are best): the PNG and
// JPEG signatures, a RIFF "WEBP" header, or the brands of an ISO base media "ftyp" box (the
// major brand, then the compatible brands: the first AVIF or HEVC brand, else a generic HEIF
// brand). Nothing for anything else.
std::optional<std::string> identify(std::span<const std::uint8_t> head);

// Whether the first bytes are those of an image in a format the image layer does not read:
// GIF, TIFF or BMP by their signatures, SVG by an "<svg" element near the start of an XML text.
bool isOtherImageFormat(std::span<const std::uint8_t> head);

}  // namespace ImageType

}  // namespace veltrin
