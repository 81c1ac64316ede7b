#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrin {

// Four-character pixel format codes of a gain map, the first character in the most significant
// byte.
namespace GainMapPixelFormat {
inline constexpr std::uint32_t code(const char (&text)[5]) {
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
           std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}
inline constexpr std::uint32_t bgra = code("BGRA");
inline constexpr std::uint32_t rgba = code("RGBA");
inline constexpr std::uint32_t l008 = code("L008");
inline constexpr std::uint32_t l016 = code("L016");

// Bytes per pixel of a known format: 4 for 'BGRA' and 'RGBA', 1 for 'L008', 2 for 'L016';
// nothing for any other code.
std::optional<int> bytesPerPixel(std::uint32_t format);
}  // namespace GainMapPixelFormat

// How a gain map's pixel bytes are laid out: rows of `bytesPerRow` bytes, of which the first
// width × bytes per pixel hold pixels. 16-bit samples are in the machine's byte order.
struct GainMapDescription {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::uint32_t pixelFormat = 0;
    bool operator==(const GainMapDescription&) const = default;
};

// One gain map's pixels and the metadata that travels with them.
struct GainMapInfo {
    std::vector<std::uint8_t> data;
    GainMapDescription description;
    // The gain map's own XMP packet, empty when it has none.
    std::string xmp;
    // How much brighter than SDR white the HDR rendition may go (at least 1); nothing when
    // neither the gain map's XMP nor the image's maker note tells.
    std::optional<double> headroom;
    bool operator==(const GainMapInfo&) const = default;
};

// One auxiliary gain map of an image, in the orientation of the image's stored pixels until it
// is turned.
struct GainMap {
    // The auxiliary type that names it, `appleHDRType` for the only kind that is read.
    std::string type;
    GainMapInfo info;
    bool operator==(const GainMap&) const = default;

    static constexpr std::string_view appleHDRType = "urn:com:apple:photo:2020:aux:hdrgainmap";
};

// `info` with its pixels turned by the EXIF orientation 1–8 (anything else counts as 1): the
// sides swap for 5–8, rows are packed to width × bytes per pixel, and the XMP, the headroom
// and the pixel format stay. Nothing when the width or height is below 1, the pixel format is
// unknown, a row is shorter than its pixels, or the bytes end before the last row's pixels.
std::optional<GainMapInfo> turned(const GainMapInfo& info, int orientation);

}  // namespace veltrin
