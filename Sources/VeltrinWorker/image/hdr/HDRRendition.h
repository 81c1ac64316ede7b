#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace veltrin {

// One image file rendered twice, small enough to compare cheaply: as an SDR display shows it
// and as an HDR display brightens it through its gain map. Both are linear sRGB floats, four
// per pixel (red, green, blue, alpha 1, premultiplied), row after row, upright, at most
// `longEdge` pixels on the long side.
struct HDRRendition {
    static constexpr int longEdge = 256;

    std::vector<float> sdr;
    std::vector<float> hdr;

    // The renditions of `file`. The HDR one lifts each pixel by its upright gain map g (bilinear,
    // linearised like sRGB) to SDR × (1 + (headroom − 1) × g); a file without a gain map renders
    // HDR as SDR. Nothing when the file cannot be opened or decoded, or when its gain map cannot
    // be read, turned or has no headroom. Throws only DecodeDeadline::Stopped, when a
    // DecodeDeadline stopped a decoding.
    static std::optional<HDRRendition> of(const std::filesystem::path& file);
};

}  // namespace veltrin
