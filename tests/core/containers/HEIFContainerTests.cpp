/*
 * Assembles small HEIF files box by box and checks what the container reader takes from them:
 * brands, the primary item's type, property types, tile count and signs of truncation. The local
 * helpers build one box each on top of the shared box builder, and the tests nest them into "ftyp"
 * plus "meta". Items are tied together by id across "pitm", "iinf", "iloc" and "iref", so the ids
 * in a test have to match. The last test covers the separate scan of decoder log text for damage.
 */
#include <gtest/gtest.h>

#include "BoxBuilder.h"
#include "VeltrinCore/containers/HEIFContainer.h"
#include "VeltrinCore/containers/HEIFDecoderLog.h"

namespace veltrin {
namespace {

using namespace testing;

Bytes ftyp(const std::string& major = "mif1") {
    return box("ftyp", concat({fourCC(major), bigEndian(0, 4), fourCC("mif1"), fourCC("heic")}));
}

Bytes infe(int version, std::uint32_t id, const std::string& type) {
    // Item ids take 4 bytes from version 3 on and 2 before. The closing zero is an empty item
    // name.
    return fullBox(
        "infe", version,
        concat({bigEndian(id, version >= 3 ? 4 : 2), bigEndian(0, 2), fourCC(type), {0}}));
}

Bytes iinf(std::initializer_list<Bytes> entries) {
    Bytes all = bigEndian(entries.size(), 2);
    for (const auto& entry : entries)
        all = concat({all, entry});
    return fullBox("iinf", 0, all);
}

Bytes ipco(std::initializer_list<std::string> types) {
    // The property boxes have empty bodies, since the tests look at their types alone.
    Bytes properties;
    for (const auto& type : types)
        properties = concat({properties, box(type, {})});
    return box("iprp", box("ipco", properties));
}

struct Extent {
    // With method 0 the offset counts from the start of the file; with method 1 it counts inside
    // the metadata's own data box. A length of 0 means up to the end.
    std::uint32_t offset;
    std::uint32_t length;
    int method = 0;
};

// An "iloc" of version 1 with 4-byte offsets and lengths, one extent per item (ids from 1).
Bytes iloc(std::initializer_list<Extent> items, int version = 1) {
    // 0x44 declares 4-byte offsets and lengths, and 0x00 declares no base offset and no extent
    // index, so neither is written below.
    Bytes all = concat({{0x44, 0x00}, bigEndian(items.size(), 2)});
    std::uint32_t id = 1;
    for (const auto& item : items)
        all = concat({all, bigEndian(id++, 2), bigEndian(item.method, 2), bigEndian(0, 2),
                      bigEndian(1, 2), bigEndian(item.offset, 4), bigEndian(item.length, 4)});
    return fullBox("iloc", version, all);
}

Bytes meta(std::initializer_list<Bytes> children) {
    Bytes all;
    for (const auto& child : children)
        all = concat({all, child});
    return fullBox("meta", 0, all);
}

// Pads with a "free" box so the whole file has exactly `size` bytes.
Bytes paddedTo(Bytes file, std::size_t size) {
    // The "free" header takes 8 bytes, so `file` must be at least 8 bytes shorter than `size`, or
    // the unsigned subtraction wraps.
    return concat({file, box("free", Bytes(size - file.size() - 8, 0))});
}

std::optional<HEIFContainer> read(const Bytes& file) {
    return HEIFContainer::read(file);
}

TEST(HEIFContainer, ReadsBrandsPrimaryTypeAndProperties) {
    // The primary item is the second of three entries, and the third has a wider id, so the reader
    // has to step over mixed entry versions. The extent of 0, 0 runs from the start to the end of
    // the file and isn't past it.
    auto container = read(concat(
        {ftyp("heic"), meta({fullBox("pitm", 0, bigEndian(2, 2)),
                             iinf({infe(2, 1, "grid"), infe(2, 2, "hvc1"), infe(3, 3, "Exif")}),
                             ipco({"hvcC", "ispe", "colr"}), iloc({{0, 0}})})}));
    ASSERT_TRUE(container);
    EXPECT_EQ(container->majorBrand, "heic");
    EXPECT_EQ(container->compatibleBrands, (std::vector<std::string>{"mif1", "heic"}));
    EXPECT_EQ(container->primaryItemType, "hvc1");
    EXPECT_EQ(container->propertyTypes, (std::set<std::string>{"hvcC", "ispe", "colr"}));
    EXPECT_TRUE(container->codesOnlyHEVC());
    EXPECT_FALSE(container->isIncomplete());
}

TEST(HEIFContainer, NeedsBrandsAndMetadata) {
    EXPECT_FALSE(read({}));
    EXPECT_FALSE(read(meta({})));
    EXPECT_FALSE(read(ftyp()));
    EXPECT_FALSE(read(concat({ftyp(), box("moov", {})})));
    // Empty metadata is enough for a container; its details are then simply absent.
    auto empty = read(concat({ftyp(), meta({})}));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->primaryItemType);
    EXPECT_TRUE(empty->propertyTypes.empty());
}

TEST(HEIFContainer, MetadataCutShortIsIncomplete) {
    Bytes file = concat({ftyp(), meta({ipco({"hvcC"})})});
    // Overwrites the size field that opens the "meta" box, right after "ftyp". The box then claims
    // 10,000 bytes in a file padded with zeros to 6,000, yet its "hvcC" property is still found.
    auto declared = bigEndian(10'000, 4);
    std::copy(declared.begin(), declared.end(), file.begin() + static_cast<long>(ftyp().size()));
    file.resize(6'000);
    auto container = read(file);
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->metaPastEnd);
    EXPECT_TRUE(container->isIncomplete());
    EXPECT_TRUE(container->codesOnlyHEVC());
}

TEST(HEIFContainer, FindsItemsWhoseDataLiesPastTheEnd) {
    // The files are 6,000 bytes long. An extent of 5,000 + 1,000 ends exactly there and fits,
    // while 5,000 + 2,000 does not. An open-ended extent may start at 6,000 but not at 6,001. Item
    // 1 fits in every row, so only item 2 can be reported.
    struct Case {
        const char* name;
        Extent extent;
        bool past;
    } cases[] = {
        {"reaches past", {5'000, 2'000}, true},
        {"fits", {1'000, 1'000}, false},
        {"ends exactly at the end", {5'000, 1'000}, false},
        {"to the end from beyond it", {6'001, 0}, true},
        {"to the end from the end", {6'000, 0}, false},
        {"kept in the metadata", {5'000, 9'000, 1}, false},
        {"offset overflows", {0xFFFFFFFF, 0xFFFFFFFF}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto container = read(paddedTo(concat({ftyp(), meta({iloc({{0, 10}, c.extent})})}), 6'000));
        ASSERT_TRUE(container);
        EXPECT_EQ(container->itemsPastEnd,
                  c.past ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{});
        EXPECT_EQ(container->isIncomplete(), c.past);
    }
    // The extent lies far past this short file, but an "iloc" of version 3 isn't interpreted. The
    // same extent in version 1, just below, is reported as item 1.
    auto unknownVersion = read(concat({ftyp(), meta({iloc({{5'000, 2'000}}, 3)})}));
    ASSERT_TRUE(unknownVersion);
    EXPECT_TRUE(unknownVersion->itemsPastEnd.empty());
    auto cutInsideIloc = read(concat({ftyp(), meta({iloc({{5'000, 2'000}})})}));
    ASSERT_TRUE(cutInsideIloc);
    EXPECT_EQ(cutInsideIloc->itemsPastEnd, std::vector<std::uint32_t>{1});
}

TEST(HEIFContainer, ItemTypesComeFromVersionTwoEntriesAndTheLaterWins) {
    auto twice = read(concat({ftyp(), meta({fullBox("pitm", 0, bigEndian(1, 2)),
                                            iinf({infe(2, 1, "hvc1"), infe(2, 1, "av01")})})}));
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->primaryItemType, "av01");
    // A version 1 entry contributes no type, although `infe` writes the four characters there as
    // well.
    auto old = read(
        concat({ftyp(), meta({fullBox("pitm", 0, bigEndian(1, 2)), iinf({infe(1, 1, "hvc1")})})}));
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->primaryItemType);
}

TEST(HEIFContainer, CodesOnlyHEVCWhenHvcCIsTheOnlyCodingConfiguration) {
    // One "hvcC" beside descriptive properties is enough, but having no coding configuration at
    // all doesn't count as HEVC.
    struct Case {
        std::initializer_list<std::string> types;
        bool onlyHEVC;
    } cases[] = {
        {{"hvcC", "ispe", "pixi"}, true},
        {{"hvcC", "av1C"}, false},
        {{"ispe", "colr"}, false},
        {{"av1C"}, false},
    };
    for (const auto& c : cases) {
        auto container = read(concat({ftyp(), meta({ipco(c.types)})}));
        ASSERT_TRUE(container);
        EXPECT_EQ(container->codesOnlyHEVC(), c.onlyHEVC) << *c.types.begin();
    }
}

// An "iref" whose one "dimg" reference leads from `from` to item 2, `count` times.
Bytes derivation(int version, std::uint32_t from, std::uint32_t count) {
    // The version sets the width of the ids, not of the reference count, which stays at 2 bytes.
    // The target is item 2 each time, so repeated references count separately.
    const int idSize = version == 0 ? 2 : 4;
    Bytes to;
    for (std::uint32_t n = 0; n < count; ++n)
        to = concat({to, bigEndian(2, idSize)});
    return fullBox("iref", version,
                   box("dimg", concat({bigEndian(from, idSize), bigEndian(count, 2), to})));
}

TEST(HEIFContainer, CountsThePrimaryGridsTilesAndTellsAnAbsurdNumberByThePicturesSize) {
    struct Case {
        const char* name;
        Bytes iref;
        std::int64_t tiles;
    } cases[] = {
        {"16-bit ids", derivation(0, 1, 48), 48},
        {"32-bit ids", derivation(1, 1, 6), 6},
        {"from another item", derivation(0, 3, 48), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto container =
            read(concat({ftyp(), meta({fullBox("pitm", 0, bigEndian(1, 2)), c.iref})}));
        ASSERT_TRUE(container);
        EXPECT_EQ(container->primaryTiles, c.tiles);
    }
    // The limit depends on the area per tile: 768 × 1024 over 192 tiles is 4,096 pixels each and
    // passes, while 704 × 1024 is about 3,755 and fails. A single tile passes even when the
    // picture's size is 0 × 0.
    HEIFContainer grid;
    grid.primaryTiles = 192;  // a 48-megapixel photograph in tiles of 512 × 512
    EXPECT_FALSE(grid.hasTooManyTiles(8064, 6048));
    EXPECT_FALSE(grid.hasTooManyTiles(768, 1024));
    EXPECT_TRUE(grid.hasTooManyTiles(704, 1024));
    grid.primaryTiles = 65'025;
    EXPECT_TRUE(grid.hasTooManyTiles(8000, 8000));
    grid.primaryTiles = 1;
    EXPECT_FALSE(grid.hasTooManyTiles(0, 0));
}

TEST(HEIFDecoderLog, DamageNeedsAWarningOrErrorAndADamagePhrase) {
    // A severity word and a damage phrase are both needed, in any letter case: "truncated" alone
    // is not enough, nor is an error about an unsupported codec.
    struct Case {
        const char* log;
        bool damaged;
    } cases[] = {
        {"WARNING: data TRUNCATED", true},   {"Error: Unexpected end of file", true},
        {"error decoding tile", true},       {"truncated", false},
        {"error: unsupported codec", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(HEIFDecoderLog::reportsDamage(c.log), c.damaged);
    }
}

}  // namespace
}  // namespace veltrin
