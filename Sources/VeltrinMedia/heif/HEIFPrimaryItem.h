#pragma once

#include <cstdint>
#include <span>

namespace veltrin {

// What the item properties of a HEIF or AVIF file's primary item say about its pictures.
struct HEIFPrimaryItem {
    // The orientation (1–8) its rotation ("irot") and mirror ("imir") properties ask for,
    // applied in the order the item lists them.
    int orientation = 1;
    // Its HEVC configuration ("hvcC"), or that of its first tile when it is a grid, codes gray
    // pictures only (chroma format 4:0:0).
    bool monochrome = false;

    // Defaults when the file has no such properties, or its boxes cannot be read.
    static HEIFPrimaryItem read(std::span<const std::uint8_t> file);
};

}  // namespace veltrin
