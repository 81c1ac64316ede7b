/*
 * Summarises a HEIF file's structure: its brands, the primary item's type and tile count, the
 * property types it holds and the items whose data reach past the file. read walks the top-level
 * boxes, remembers the "meta" range and hands it to readMetaChildren, which passes each known
 * child to its own parser and fills the container. The walks share one pattern: take a header,
 * clip its end to the enclosing range, stop once the end reaches that range. Truncated files can
 * therefore still be described as far as their bytes go. The two judgements at the end use only
 * the collected fields.
 */
#include "VeltrinCore/containers/HEIFContainer.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "VeltrinCore/containers/BoxReader.h"

namespace veltrin {

namespace {

// The child boxes of "meta", with the end already clipped to the file; pastEnd records that the
// box claimed more than the file holds.
struct MetaRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    bool pastEnd = false;
};

// Adds the type of every property in an "ipco" payload; a property that overruns the range
// still counts, and ends the walk.
void addPropertyTypes(const BoxReader& reader, std::int64_t begin, std::int64_t end,
                      std::set<std::string>& types) {
    std::int64_t at = begin;
    while (auto property = reader.box(at, end)) {
        types.insert(property->type);
        // A header may claim an end beyond the range, so the walk stops here instead of continuing
        // from a position outside it.
        if (property->end >= end)
            break;
        at = property->end;
    }
}

void readProperties(const BoxReader& reader, std::int64_t begin, std::int64_t end,
                    std::set<std::string>& types) {
    std::int64_t at = begin;
    while (auto child = reader.box(at, end)) {
        if (child->type == "ipco")
            addPropertyTypes(reader, child->payload, std::min(child->end, end), types);
        if (child->end >= end)
            break;
        at = child->end;
    }
}

std::optional<std::uint32_t> primaryItem(const BoxReader& reader, const BoxReader::Box& pitm) {
    auto version = reader.byte(pitm.payload);
    if (!version)
        return std::nullopt;
    // The id follows 4 bytes of version and flags.
    auto id = reader.uint(pitm.payload + 4, *version == 0 ? 2 : 4);
    if (!id)
        return std::nullopt;
    return static_cast<std::uint32_t>(*id);
}

struct Reference {
    std::uint32_t from = 0;
    std::int64_t count = 0;
};

// The "dimg" references of an "iref" payload [begin, end), by the item they start from.
std::vector<Reference> derivations(const BoxReader& reader, std::int64_t begin, std::int64_t end) {
    std::vector<Reference> found;
    auto version = reader.byte(begin);
    if (!version)
        return found;
    // The version of the enclosing "iref" sets the id width for all its entries, which have no
    // version of their own.
    const int idSize = *version == 0 ? 2 : 4;
    std::int64_t at = begin + 4;
    while (auto entry = reader.box(at, end)) {
        auto from = reader.uint(entry->payload, idSize);
        // The count of target items comes right after the source id; the target ids themselves are
        // not needed.
        auto count = reader.uint(entry->payload + idSize, 2);
        if (entry->type == "dimg" && from && count)
            found.push_back({static_cast<std::uint32_t>(*from), static_cast<std::int64_t>(*count)});
        if (entry->end >= end)
            break;
        at = entry->end;
    }
    return found;
}

void readMetaChildren(const BoxReader& reader, const MetaRange& meta, HEIFContainer& container) {
    std::optional<std::uint32_t> primary;
    std::map<std::uint32_t, std::string> itemTypes;
    std::vector<Reference> references;
    std::int64_t at = meta.begin;
    while (auto child = reader.box(at, meta.end)) {
        std::int64_t clippedEnd = std::min(child->end, meta.end);
        if (child->type == "pitm" && child->payload < reader.size()) {
            primary = primaryItem(reader, *child);
        } else if (child->type == "iinf") {
            itemTypes = reader.itemTypes(child->payload, clippedEnd);
        } else if (child->type == "iref") {
            references = derivations(reader, child->payload, clippedEnd);
        } else if (child->type == "iprp") {
            readProperties(reader, child->payload, clippedEnd, container.propertyTypes);
        } else if (child->type == "iloc") {
            auto fileSize = static_cast<std::uint64_t>(reader.size());
            // An unreadable "iloc" leaves the same empty list as one whose items all fit.
            container.itemsPastEnd = reader.itemsPastEnd(child->payload, fileSize)
                                         .value_or(std::vector<std::uint32_t>{});
        }
        if (child->end >= meta.end)
            break;
        at = child->end;
    }
    // Resolved only after the walk, because "pitm", "iinf" and "iref" may come in any order.
    if (primary) {
        auto entry = itemTypes.find(*primary);
        if (entry != itemTypes.end())
            container.primaryItemType = entry->second;
        for (const auto& reference : references) {
            // Several "dimg" entries from the primary item add up.
            if (reference.from == *primary)
                container.primaryTiles += reference.count;
        }
    }
}

// Whole tiles of `tileSide` needed to cover `side`; at least one.
std::int64_t tilesAlong(std::int64_t side, std::int64_t tileSide) {
    // Rounds up: a side of 4000 with tiles of 64 gives 4063 / 64 = 63. The minimum of 1 covers a
    // side of 0.
    return std::max<std::int64_t>(1, (side + tileSide - 1) / tileSide);
}

}  // namespace

std::optional<HEIFContainer> HEIFContainer::read(std::span<const std::uint8_t> file) {
    BoxReader reader(file);
    HEIFContainer container;
    bool hasBrands = false;
    std::optional<MetaRange> meta;
    std::int64_t at = 0;
    while (auto box = reader.box(at, reader.size())) {
        if (box->type == "ftyp") {
            if (auto major = reader.fourCC(box->payload)) {
                hasBrands = true;
                container.majorBrand = *major;
                // A later "ftyp" replaces the brands of an earlier one instead of adding to them.
                container.compatibleBrands.clear();
                std::int64_t end = std::min(box->end, reader.size());
                // The list starts after the major brand and the 4-byte minor version. The loop
                // condition keeps all four bytes inside the data, so fourCC has a value to
                // dereference.
                for (std::int64_t brand = box->payload + 8; brand + 4 <= end; brand += 4)
                    container.compatibleBrands.push_back(*reader.fourCC(brand));
            }
        } else if (box->type == "meta") {
            // The payload opens with 4 bytes of version and flags before the first child. If
            // "meta" occurs more than once, the last one is used.
            meta = MetaRange{box->payload + 4, std::min(box->end, reader.size()),
                             box->end > reader.size()};
        }
        if (box->end >= reader.size())
            break;
        at = box->end;
    }
    // The range is inverted when "meta" is too short for its version and flags.
    if (!hasBrands || !meta || meta->begin > meta->end)
        return std::nullopt;
    container.metaPastEnd = meta->pastEnd;
    readMetaChildren(reader, *meta, container);
    return container;
}

const std::set<std::string>& HEIFContainer::codingConfigurations() {
    static const std::set<std::string> types = {"hvcC", "av1C", "avcC", "vvcC",
                                                "jpgC", "j2kH", "uncC"};
    return types;
}

bool HEIFContainer::hasTooManyTiles(std::int64_t width, std::int64_t height) const {
    constexpr std::int64_t smallestTile = 64;
    // A 4032 × 3024 image allows 63 × 48 = 3024 tiles; one more is too many.
    return primaryTiles > tilesAlong(width, smallestTile) * tilesAlong(height, smallestTile);
}

bool HEIFContainer::codesOnlyHEVC() const {
    std::set<std::string> coded;
    // std::set_intersection needs both inputs sorted, which std::set guarantees. Properties that
    // configure no codec drop out here.
    std::set_intersection(propertyTypes.begin(), propertyTypes.end(),
                          codingConfigurations().begin(), codingConfigurations().end(),
                          std::inserter(coded, coded.begin()));
    // False as well when no coding configuration was found, since the intersection is then empty.
    // The properties of every item count, not just the primary's.
    return coded == std::set<std::string>{"hvcC"};
}

}  // namespace veltrin
