/*
 * Finds how a HEIF file's primary image is to be turned and whether it is coded in gray only, by
 * walking the boxes without decoding pixels. The meta box yields the primary item's id, the
 * property list, the association tables and the item references. The associations then pick out
 * the primary's properties, whose rotations and mirrorings are folded into one orientation. The
 * gray test reads the HEVC configuration, taken from the first source item when the primary has
 * none. Missing parts leave the defaults in place.
 */
#include "VeltrinMedia/heif/HEIFPrimaryItem.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/containers/BoxReader.h"
#include "VeltrinMedia/image/Orientation.h"

namespace veltrin {

namespace {

using Range = std::pair<std::int64_t, std::int64_t>;

// Every box of `type` directly inside [begin, end), clipped to that range.
std::vector<BoxReader::Box> children(const BoxReader& reader, Range range,
                                     const std::string& type) {
    std::vector<BoxReader::Box> found;
    std::int64_t at = range.first;
    while (auto box = reader.box(at, range.second)) {
        // A box that claims to end at 120 in a range ending at 100 is reported as ending at 100,
        // so later walks inside it stay within the parent.
        if (box->type == type)
            found.push_back(
                {box->type, box->start, box->payload, std::min(box->end, range.second)});
        if (box->end >= range.second)
            break;
        at = box->end;
    }
    return found;
}

std::optional<BoxReader::Box> child(const BoxReader& reader, Range range, const std::string& type) {
    auto found = children(reader, range, type);
    if (found.empty())
        return std::nullopt;
    // Of several boxes of the same type, the last one counts.
    return found.back();
}

// The 1-based property indices that "ipma" associates with `item`, in order.
std::vector<std::uint64_t> associations(const BoxReader& reader, const BoxReader::Box& ipma,
                                        std::uint64_t item) {
    auto version = reader.byte(ipma.payload);
    auto flags = reader.uint(ipma.payload + 1, 3);
    auto count = reader.uint(ipma.payload + 4, 4);
    if (!version || !flags || !count)
        return {};
    // Version 0 stores 2-byte item ids and later versions 4-byte ones; the lowest flag bit widens
    // each property index from one byte to two.
    int idSize = *version < 1 ? 2 : 4, indexSize = (*flags & 1) ? 2 : 1;
    std::int64_t at = ipma.payload + 8;
    for (std::uint64_t entry = 0; entry < *count; ++entry) {
        auto id = reader.uint(at, idSize);
        auto links = reader.uint(at + idSize, 1);
        if (!id || !links)
            return {};
        at += idSize + 1;
        std::vector<std::uint64_t> indices;
        for (std::uint64_t link = 0; link < *links; ++link, at += indexSize) {
            auto index = reader.uint(at, indexSize);
            if (!index)
                return {};
            // The top bit marks the property as essential and is no part of the index: 0x83 in one
            // byte, or 0x8003 in two, means property 3.
            indices.push_back(*index & (indexSize == 2 ? 0x7fff : 0x7f));
        }
        // Tested only after the indices are read, because an entry's length depends on its link
        // count and the next entry starts right behind it.
        if (*id == item)
            return indices;
    }
    return {};
}

// Translates a transforming property into an EXIF orientation value, with 1 for no change, also
// when the property has no readable byte.
int orientationOf(const BoxReader& reader, const BoxReader::Box& property) {
    auto value = reader.byte(property.payload);
    if (!value)
        return 1;
    if (property.type == "irot") {
        // Anticlockwise quarter turns.
        static constexpr int turns[] = {1, 8, 3, 6};
        return turns[*value & 3];
    }
    // Axis 1 swaps left and right (EXIF 2), axis 0 top and bottom (EXIF 4).
    if (property.type == "imir")
        return (*value & 1) ? 2 : 4;
    return 1;
}

// The meta box's parts that tie items to their properties and to each other.
struct Meta {
    std::optional<std::uint64_t> primary;
    std::vector<BoxReader::Box> properties;  // of "ipco", in order
    std::vector<BoxReader::Box> ipmas;
    std::optional<BoxReader::Box> iref;
};

Meta readMeta(const BoxReader& reader) {
    Meta found;
    auto meta = child(reader, {0, reader.size()}, "meta");
    if (!meta)
        return found;
    // The meta box opens with four bytes of version and flags before its children; iprp and ipco
    // below have none, so their children start at the payload.
    Range inMeta{meta->payload + 4, meta->end};
    auto pitm = child(reader, inMeta, "pitm");
    auto iprp = child(reader, inMeta, "iprp");
    found.iref = child(reader, inMeta, "iref");
    if (pitm)
        found.primary = reader.uint(pitm->payload + 4, reader.byte(pitm->payload) == 0 ? 2 : 4);
    if (!iprp)
        return found;
    found.ipmas = children(reader, {iprp->payload, iprp->end}, "ipma");
    if (auto ipco = child(reader, {iprp->payload, iprp->end}, "ipco")) {
        std::int64_t at = ipco->payload;
        // Boxes of every type are kept, because an association counts positions in this list:
        // dropping an unknown one would shift all later indices.
        while (auto property = reader.box(at, ipco->end)) {
            found.properties.push_back(*property);
            if (property->end >= ipco->end)
                break;
            at = property->end;
        }
    }
    return found;
}

// The properties associated with `item`, in the order the item lists them.
std::vector<BoxReader::Box> propertiesOf(const BoxReader& reader, const Meta& meta,
                                         std::uint64_t item) {
    std::vector<BoxReader::Box> associated;
    for (const auto& ipma : meta.ipmas)
        for (auto index : associations(reader, ipma, item))
            if (index >= 1 && index <= meta.properties.size())
                associated.push_back(meta.properties[index - 1]);
    return associated;
}

// The first item that `item` is derived from ("dimg": the first tile of a grid).
std::optional<std::uint64_t> firstSource(const BoxReader& reader, const Meta& meta,
                                         std::uint64_t item) {
    if (!meta.iref)
        return std::nullopt;
    // The version of iref sets the width of the ids on both sides of a reference.
    int idSize = reader.byte(meta.iref->payload) == 0 ? 2 : 4;
    std::int64_t at = meta.iref->payload + 4;
    while (auto reference = reader.box(at, meta.iref->end)) {
        auto from = reader.uint(reference->payload, idSize);
        auto count = reader.uint(reference->payload + idSize, 2);
        // A value that could not be read is an empty optional, which neither equals `item` nor
        // exceeds 0, so a truncated reference does not match.
        if (reference->type == "dimg" && from == item && count > 0u)
            return reader.uint(reference->payload + idSize + 2, idSize);
        if (reference->end >= meta.iref->end)
            break;
        at = reference->end;
    }
    return std::nullopt;
}

std::optional<BoxReader::Box> hvcCOf(const std::vector<BoxReader::Box>& properties) {
    for (const auto& property : properties)
        if (property.type == "hvcC")
            return property;
    return std::nullopt;
}

// The chroma format sits in the low two bits of the configuration's 17th byte.
bool codesGrayOnly(const BoxReader& reader, const BoxReader::Box& hvcC) {
    auto chroma = reader.byte(hvcC.payload + 16);
    // Chroma format 0 is monochrome. A configuration too short to hold the byte counts as colour.
    return chroma && (*chroma & 3) == 0;
}

}  // namespace

HEIFPrimaryItem HEIFPrimaryItem::read(std::span<const std::uint8_t> file) {
    BoxReader reader(file);
    HEIFPrimaryItem item;
    auto meta = readMeta(reader);
    if (!meta.primary)
        return item;
    auto properties = propertiesOf(reader, meta, *meta.primary);
    // The order of the list matters, as a rotation followed by a mirroring differs from the same
    // two reversed.
    for (const auto& property : properties)
        if (property.type == "irot" || property.type == "imir")
            item.orientation =
                Orientation::combined(item.orientation, orientationOf(reader, property));
    auto hvcC = hvcCOf(properties);
    // A grid is assembled from tiles that hold the coded pictures, so the configuration may sit
    // with the tile. Only the first one is consulted.
    if (auto tile = firstSource(reader, meta, *meta.primary); !hvcC && tile)
        hvcC = hvcCOf(propertiesOf(reader, meta, *tile));
    item.monochrome = hvcC && codesGrayOnly(reader, *hvcC);
    return item;
}

}  // namespace veltrin
