/*
 * Builds JPEG byte vectors by hand and checks how a gain map is stored behind a primary image. The
 * helpers nest: `segment` wraps a body, `jpeg` wraps segments, and `MPFFile` joins an index
 * segment with a second image. Segment walking and index reading are tested on these built files
 * first. The output of `attaching` is then compared with literal bytes, read back through
 * `secondaryImage`, and finally damaged one byte at a time.
 */
#include <gtest/gtest.h>

#include <string>

#include "VeltrinCore/containers/GainMapJPEG.h"

namespace veltrin {
namespace {

using GainMapJPEG::Bytes;
using GainMapJPEG::Segment;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& characters) {
    return Bytes(characters.begin(), characters.end());
}

Bytes segment(std::uint8_t marker, const Bytes& body) {
    // The length counts its own two bytes but not the marker, so a 14-byte body is stored as 16
    // and the segment takes 18 bytes.
    const auto length = body.size() + 2;
    return Bytes{0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length)} +
           body;
}

Bytes jfifSegment(std::size_t bodySize) {
    // The explicit count keeps the zero after the letters. A `bodySize` below 5 would cut this
    // identifier.
    Bytes body = text(std::string("JFIF\0", 5));
    body.resize(bodySize, 1);
    return segment(0xE0, body);
}

// A start-of-image, the given segments, a scan of filler bytes and the end-of-image marker,
// `totalSize` bytes in all when it is given.
Bytes jpeg(const Bytes& segments, std::size_t totalSize = 0) {
    Bytes head = Bytes{0xFF, 0xD8} + segments + Bytes{0xFF, 0xDA, 0x00, 0x08};
    // At least 8 filler bytes follow the scan header, so the smallest file is 2 + 4 + 8 + 2 = 16
    // bytes. The test for more than 2 keeps the unsigned subtraction from wrapping.
    head.resize(std::max(head.size() + 8, totalSize > 2 ? totalSize - 2 : 0), 0x55);
    return head + Bytes{0xFF, 0xD9};
}

// Integers in the byte order of a TIFF header.
struct Writer {
    bool littleEndian;
    Bytes bytes;
    void put(std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            // Little-endian starts with the lowest byte: 42 in two bytes becomes 42, 0, and
            // otherwise 0, 42.
            const int shift = 8 * (littleEndian ? i : width - 1 - i);
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
};

// A file whose only head segment is an MPF index with an MP Entry tag (among `tags` IFD
// entries that the tag count claims) listing `listed` images, the second being `image`.
struct MPFFile {
    std::string byteOrder = "MM";
    // The byte count the tag declares, 16 per image. It is independent of `listed`, so a
    // consistent index needs both changed together.
    std::uint32_t entriesCount = 32;
    std::uint16_t tagCount = 1;
    int listed = 2;
    // Shifts the size written in the index while the appended image keeps its real length.
    std::int64_t sizeChange = 0;
    Bytes image = Bytes{0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};

    Bytes build() const {
        // The TIFF header sits after SOI, the APP2 marker and length, and "MPF\0".
        constexpr std::uint32_t tiff = 10;
        // A first pass with offset 0 measures the primary. The offset field has a fixed width, so
        // the second pass has the same size and can hold the real offset, counted from the TIFF
        // header.
        const Bytes primary = jpeg(segment(0xE2, index(0)));
        return jpeg(segment(0xE2, index(static_cast<std::uint32_t>(primary.size()) - tiff))) +
               image;
    }

    Bytes index(std::uint32_t imageOffset) const {
        Writer w{byteOrder == "II", text(std::string("MPF\0", 4) + byteOrder)};
        w.put(42, 2);
        w.put(8, 4);
        w.put(tagCount, 2);
        w.put(0xB002, 2);
        w.put(7, 2);
        w.put(entriesCount, 4);
        // Counted from the TIFF header: 8 bytes of header, 2 of tag count, 12 of IFD entry and 4
        // of next-IFD word make 26.
        w.put(26, 4);  // the entries follow the IFD's next-IFD word
        w.put(0, 4);
        for (int entry = 0; entry < listed; ++entry) {
            w.put(0, 4);
            w.put(static_cast<std::uint32_t>(image.size() + sizeChange), 4);
            w.put(entry == 1 ? imageOffset : 0, 4);
            w.put(0, 4);
        }
        return w.bytes;
    }
};

TEST(GainMapJPEG, SegmentsWalkTheHeadUpToTheStartOfScan) {
    // The first segment starts at 2 and its body spans 6 to 20, end excluded. The second starts at
    // 20, with its two body bytes at 24 to 26.
    const Bytes head = jpeg(jfifSegment(14) + segment(0xDB, {7, 7}));
    EXPECT_EQ(GainMapJPEG::segments(head),
              (std::vector<Segment>{{0xE0, 2, {6, 20}}, {0xDB, 20, {24, 26}}}));
    EXPECT_EQ(GainMapJPEG::segments(jpeg({})), std::vector<Segment>{});

    // A length of 1 can't cover its own field. A length of 9 read at offset 4 would end at 13 in a
    // file of 10 bytes.
    struct Case {
        const char* name;
        Bytes bytes;
    } malformed[] = {
        {"empty", {}},
        {"no start of image", Bytes{0xFF, 0xD9} + jfifSegment(14) + Bytes{0xFF, 0xDA, 0, 8}},
        {"ends before a scan", Bytes{0xFF, 0xD8} + jfifSegment(14)},
        {"ends inside a length", Bytes{0xFF, 0xD8} + jfifSegment(14) + Bytes{0xFF, 0xDB, 0}},
        {"length below two", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 1, 0xFF, 0xDA, 0, 8}},
        {"length past the end", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 9, 1, 2, 0xFF, 0xDA}},
        {"no marker at a boundary", Bytes{0xFF, 0xD8, 0x00, 0xE1, 0, 2, 0xFF, 0xDA, 0, 8}},
    };
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GainMapJPEG::segments(c.bytes), std::nullopt);
    }
}

TEST(GainMapJPEG, SecondaryImageReadsTheSecondEntryOfTheMPFIndex) {
    const Bytes image = MPFFile{}.image;
    // With `sizeChange` 1 the 7-byte image would end one byte past the file; with -1 the listed 6
    // bytes end in 0xFF, not in the end-of-image marker. Start and end markers with nothing
    // between them are refused too.
    struct Case {
        const char* name;
        MPFFile file;
        bool found;
    } cases[] = {
        {"big-endian", {}, true},
        {"little-endian", {.byteOrder = "II"}, true},
        {"three images", {.entriesCount = 48, .listed = 3}, true},
        {"one image", {.entriesCount = 16, .listed = 1}, false},
        {"unknown byte order", {.byteOrder = "MI"}, false},
        {"no IFD entries", {.tagCount = 0}, false},
        {"IFD entries past the segment", {.tagCount = 0xFFFF}, false},
        {"image past the end", {.sizeChange = 1}, false},
        {"image not ending its JPEG", {.sizeChange = -1}, false},
        {"image of four bytes", {.image = {0xFF, 0xD8, 0xFF, 0xD9}}, false},
        {"image without a start", {.image = {0xFF, 0xD9, 1, 0xFF, 0xD9}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GainMapJPEG::secondaryImage(c.file.build()),
                  c.found ? std::optional(image) : std::nullopt);
    }
    EXPECT_EQ(GainMapJPEG::secondaryImage(jpeg(jfifSegment(14))), std::nullopt);
    EXPECT_EQ(GainMapJPEG::secondaryImage(jpeg({})), std::nullopt);
}

TEST(GainMapJPEG, AttachingWritesTheMPFIndexAndAppendsTheGainMap) {
    const Bytes primary = jpeg(jfifSegment(14), 50'000);
    const Bytes gainMap = jpeg({}, 1'000);
    const auto joined = GainMapJPEG::attaching(gainMap, primary);
    ASSERT_TRUE(joined);
    // The primary grows by 94 bytes, 4 at the end of its APP0 and 90 for the MPF segment: 50,000 +
    // 94 + 1,000 = 51,094.
    ASSERT_EQ(joined->size(), 51'094u);

    // The primary image is P = 50,094 bytes; MPF offsets count from T = 32.
    // clang-format off
    const Bytes expectedHead =
        Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 20} + Bytes(primary.begin() + 6, primary.begin() + 20) +
        text("AMPF") + Bytes{
        0xFF, 0xE2, 0x00, 0x58, 'M', 'P', 'F', 0,
        'M', 'M', 0, 42, 0, 0, 0, 8,
        0, 3,
        0xB0, 0x00, 0, 7, 0, 0, 0, 4, '0', '1', '0', '0',
        0xB0, 0x01, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2,
        0xB0, 0x02, 0, 7, 0, 0, 0, 32, 0, 0, 0, 50,
        0, 0, 0, 0,
        0x00, 0x03, 0x00, 0x00, 0, 0, 0xC3, 0xAE, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0x03, 0xE8, 0, 0, 0xC3, 0x8E, 0, 0, 0, 0};
    // clang-format on
    EXPECT_EQ(Bytes(joined->begin(), joined->begin() + 114), expectedHead);
    // The new head ends at 2 + 18 + 4 + 90 = 114; after it the primary's remaining bytes are
    // unchanged. The gain map's offset in the index is 50,094 - 32 = 50,062, or 0xC38E.
    EXPECT_EQ(Bytes(joined->begin() + 114, joined->end()),
              Bytes(primary.begin() + 20, primary.end()) + gainMap);
    EXPECT_EQ(GainMapJPEG::secondaryImage(*joined), gainMap);
}

TEST(GainMapJPEG, AttachingNeedsAJFIFHeadWhoseLengthsFit) {
    const Bytes gainMap = jpeg({}, 100);
    const Bytes exif = segment(0xE1, text(std::string("Exif\0\0", 6)));
    // The APP0 gains 4 bytes and its length must stay within 16 bits. A 65,529-byte body has
    // length 65,531, which grows to exactly 65,535; one byte more would need 65,536.
    struct Case {
        const char* name;
        Bytes primary;
        bool attached;
    } cases[] = {
        {"largest APP0 that still fits", jpeg(jfifSegment(65'529)), true},
        {"APP0 too long to extend", jpeg(jfifSegment(65'530)), false},
        {"EXIF first", jpeg(exif), false},
        {"APP0 after EXIF", jpeg(exif + jfifSegment(14)), false},
        {"APP0 without JFIF", jpeg(segment(0xE0, text(std::string("JFXX\0", 5)))), false},
        {"JFIF without its zero", jpeg(segment(0xE0, text("JFIF"))), false},
        {"no segments", jpeg({}), false},
        {"not a JPEG", text("GIF89a"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto joined = GainMapJPEG::attaching(gainMap, c.primary);
        ASSERT_EQ(joined.has_value(), c.attached);
        if (joined) {
            EXPECT_EQ(GainMapJPEG::secondaryImage(*joined), gainMap);
        }
    }
}

TEST(GainMapJPEG, DamagedJoinedFilesGiveNothingOrAWholeImageWithin) {
    const auto joined = GainMapJPEG::attaching(jpeg({}, 40), jpeg(jfifSegment(14), 300));
    ASSERT_TRUE(joined);
    // The gain map ends where the file ends, so every shorter prefix cuts into it.
    for (std::size_t size = 0; size < joined->size(); ++size) {
        const std::span<const std::uint8_t> prefix(joined->data(), size);
        ASSERT_EQ(GainMapJPEG::secondaryImage(prefix), std::nullopt) << size;
    }
    for (std::size_t at = 0; at < joined->size(); ++at) {
        for (std::uint8_t value : {0x00, 0x01, 0x7F, 0xFF}) {
            Bytes damaged = *joined;
            damaged[at] = value;
            // A changed index may still lead to something shaped like a JPEG, so the checks cover
            // its size and outer bytes, not equality with the gain map.
            const auto image = GainMapJPEG::secondaryImage(damaged);
            if (image) {
                ASSERT_LE(image->size(), damaged.size()) << at;
                ASSERT_EQ((*image)[0], 0xFF) << at;
                ASSERT_EQ(image->back(), 0xD9) << at;
            }
            if (const auto rejoined = GainMapJPEG::attaching(*joined, damaged)) {
                ASSERT_EQ(rejoined->size(), damaged.size() + 94 + joined->size()) << at;
            }
        }
    }
}

TEST(GainMapJPEG, Be32KeepsTheLow32BitsMostSignificantFirst) {
    // The fourth value needs 33 bits and keeps just its low 32, which leaves 5.
    struct Case {
        std::int64_t value;
        std::array<std::uint8_t, 4> bytes;
    } cases[] = {
        {0, {0, 0, 0, 0}},
        {0x01020304, {1, 2, 3, 4}},
        {50'062, {0, 0, 0xC3, 0x8E}},
        {0x1'0000'0005, {0, 0, 0, 5}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(GainMapJPEG::be32(c.value), c.bytes);
    }
}

}  // namespace
}  // namespace veltrin
