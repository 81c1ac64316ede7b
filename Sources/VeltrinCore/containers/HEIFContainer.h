#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace veltrin {

// What the box structure of a HEIF or HEIC file says without decoding it: its brands, the type
// of its primary item, the coding configurations among its item properties, and whether its
// metadata box or the data of one of its items is cut short by the end of the file.
struct HEIFContainer {
    std::string majorBrand;                     // of the last top-level "ftyp" box
    std::vector<std::string> compatibleBrands;  // of that box, in file order
    std::optional<std::string> primaryItemType;
    std::set<std::string> propertyTypes;  // box types of every property of every "ipco"
    std::vector<std::uint32_t> itemsPastEnd;
    bool metaPastEnd = false;
    // The primary item's "dimg" references (the tiles of a grid); 0 when it has none.
    std::int64_t primaryTiles = 0;

    // The whole file's bytes; nothing when the file has no readable "ftyp" or no "meta" box.
    static std::optional<HEIFContainer> read(std::span<const std::uint8_t> file);

    // The seven property types that name how an item's pictures are coded.
    static const std::set<std::string>& codingConfigurations();

    bool isIncomplete() const { return metaPastEnd || !itemsPastEnd.empty(); }
    // True when HEVC ("hvcC") is the only coding configuration among the properties.
    bool codesOnlyHEVC() const;
    // True when the primary item's grid lists more tiles than a `width` × `height` picture holds
    // in tiles of 64 pixels a side. No encoder writes such a grid, and each tile costs a decoder
    // of its own, so a few hundred kilobytes of references could keep one busy for minutes.
    bool hasTooManyTiles(std::int64_t width, std::int64_t height) const;

    bool operator==(const HEIFContainer&) const = default;
};

}  // namespace veltrin
