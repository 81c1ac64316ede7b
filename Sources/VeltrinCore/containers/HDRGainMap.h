#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VeltrinCore/domain/ImageFormat.h"

// What a copy does to an HDR photo's bright highlights: the sentences that tell the user, and
// the measure that decides whether a copy still brightens them as the source does.
namespace veltrin::HDRGainMap {

// A copy keeps the HDR rendition when its agreement reaches this.
inline constexpr double minimumAgreement = 0.9;
// A source pixel counts as lifted into HDR only when its gain exceeds this.
inline constexpr float lift = 1.05f;
// Pixels whose brightest SDR channel is at most this carry no measurable gain.
inline constexpr float darkest = 0.02f;

inline constexpr std::string_view heicNotKept =
    "Original kept · a smaller copy would dim its bright HDR highlights";
inline constexpr std::string_view jpegNotKept = "Bright HDR highlights aren't kept in the JPEG";

// "Bright HDR highlights aren't kept in the " and the format's title.
std::string notKept(ImageFormat format);
// The publishing line of a converted copy that lost its HDR highlights, for example
// "WebP copy · Bright HDR highlights aren't kept in the WebP · Veltrin quality".
std::string publishedWithoutHDR(ImageFormat target);

// Renditions of one image each: four floats per pixel (red, green, blue, alpha), row after
// row; alpha is never read.
struct Renditions {
    std::span<const float> sourceSDR;
    std::span<const float> sourceHDR;
    std::span<const float> copySDR;
    std::span<const float> copyHDR;
};

// The mean agreement, in [0, 1], of the copy's HDR gain with the source's over the source
// pixels brighter than `darkest` and lifted by more than `lift`; 1 means every such pixel is
// brightened exactly as in the source, and a pixel the copy does not brighten counts 0.
// Nothing when the four renditions are empty, of different lengths or not whole pixels, or
// when the source has no lifted pixel (so the source against itself tells whether it has HDR
// content at all).
std::optional<double> agreement(const Renditions& renditions);

}  // namespace veltrin::HDRGainMap
