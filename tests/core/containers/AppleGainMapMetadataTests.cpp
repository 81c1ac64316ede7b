/*
 * Checks the reading of an Apple gain map's headroom from raw EXIF bytes, from bare maker note
 * values and from XMP, and the writing of an XMP packet that reads back the same. The EXIF tests
 * start from a well-formed fixture and then damage it, since the reader follows offsets and
 * lengths taken from the data itself. Input that cannot be read must give nullopt.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "HDRPhotographs.h"
#include "VeltrinCore/containers/AppleGainMapMetadata.h"

namespace veltrin {
namespace {

namespace Metadata = AppleGainMapMetadata;

// Tag 33 below or above one picks a pair of lines, and tag 48 picks the steep or the flat one of
// the pair. For 1.2 and 10 the line gives -3.03 + 2.303 = -0.727 stops, which counts as 0, so the
// headroom is 1.
TEST(AppleGainMapMetadata, MakerNoteValuesGiveStopsRaisedToAPowerOfTwo) {
    struct Case {
        double tag33;
        double tag48;
        double stops;
    } cases[] = {
        {0.5, 0.005, -20 * 0.005 + 1.8},
        {0.5, 0.5, -0.101 * 0.5 + 1.601},
        {1.2, 0.0, 3.0},
        {1.2, 0.01, -70 * 0.01 + 3.0},
        {1.2, 0.5, -0.303 * 0.5 + 2.303},
        {1.2, 10, 0},  // negative stops count as none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag33) + " " + std::to_string(c.tag48));
        EXPECT_NEAR(Metadata::headroomFromMakerNoteValues(c.tag33, c.tag48), std::exp2(c.stops),
                    1e-12);
    }
}

// The same EXIF data may come bare or behind the six bytes "Exif", 0, 0 that JPEG puts before it.
// Its offsets count from after that head, so both forms must give the same headroom.
TEST(AppleGainMapMetadata, MakerNoteGivesTheHeadroomBehindAnyEXIFHead) {
    const auto exif = testing::appleMakerNoteEXIF(1.2, 0.5);
    const double expected = Metadata::headroomFromMakerNoteValues(1.2, 0.5);
    ASSERT_TRUE(Metadata::headroomFromMakerNote(exif));
    // The tolerance is wider than for bare values, since a rational in the file need not hold the
    // exact double.
    EXPECT_NEAR(*Metadata::headroomFromMakerNote(exif), expected, 1e-9);
    std::vector<std::uint8_t> jpegForm = {'E', 'x', 'i', 'f', 0, 0};
    jpegForm.insert(jpegForm.end(), exif.begin(), exif.end());
    EXPECT_EQ(Metadata::headroomFromMakerNote(jpegForm), Metadata::headroomFromMakerNote(exif));
}

// Each case overwrites a few bytes of a good fixture and leaves its length alone, so the one
// damaged field is what the reader has to refuse.
TEST(AppleGainMapMetadata, HostileMakerNotesGiveNoHeadroom) {
    const auto exif = testing::appleMakerNoteEXIF(0.5, 0.005);
    // Where the fixture's big-endian EXIF keeps each field: IFD0 at 8, the Exif IFD at 26, the
    // maker note at 44 with its own directory at 58 and tag 33's value at 88.
    struct Case {
        const char* name;
        // The offset from the start of the EXIF data at which the bytes are written. Position 18,
        // for example, holds the pointer to the Exif IFD: writing 8 there sends the reader back to
        // IFD0.
        std::size_t at;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"first directory past the end", 4, {0xFF, 0xFF, 0xFF, 0xF0}},
        {"Exif directory loops back to the first", 18, {0, 0, 0, 8}},
        {"Exif directory past the end", 18, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"maker note longer than the data", 32, {0, 0, 0, 0xFF}},
        {"maker note past the end", 36, {0xFF, 0xFF, 0xFF, 0xF0}},
        {"not Apple's maker note", 44, {'B'}},
        {"maker note in no byte order", 56, {'M', 'I'}},
        {"tag 33 not a rational", 62, {0, 3}},
        {"tag 33's value past the end", 68, {0, 0, 0, 0xFF}},
        {"tag 33 divided by zero", 92, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so damage does not add up.
        auto hostile = exif;
        std::copy(c.bytes.begin(), c.bytes.end(), hostile.begin() + std::ptrdiff_t(c.at));
        EXPECT_EQ(Metadata::headroomFromMakerNote(hostile), std::nullopt);
    }
    // Cuts the data at every length from nothing to one byte short. The assertion stops at the
    // first length that still gives a headroom and prints it.
    for (std::size_t length = 0; length < exif.size(); ++length)
        ASSERT_EQ(Metadata::headroomFromMakerNote(std::span(exif).first(length)), std::nullopt)
            << length;
}

TEST(AppleGainMapMetadata, HeadroomIsReadUnderWhicheverPrefixTheNamespaceHas) {
    // The tag is left open, and a case supplies the rest. The cut-off cases depend on this, ending
    // inside an attribute or an element.
    const std::string bound =
        "<rdf:Description xmlns:HDRGainMap=\"http://ns.apple.com/HDRGainMap/1.0/\"";
    struct Case {
        const char* name;
        std::string xmp;
        std::optional<double> headroom;
    } cases[] = {
        {"attribute", bound + " HDRGainMap:HDRGainMapHeadroom=\"3.5\"/>", 3.5},
        {"element under another prefix",
         "<d xmlns:apple = 'http://ns.apple.com/HDRGainMap/1.0/'><apple:HDRGainMapHeadroom> 2.25 "
         "</apple:HDRGainMapHeadroom></d>",
         2.25},
        {"namespace not bound", "<d HDRGainMap:HDRGainMapHeadroom=\"3.5\"/>", std::nullopt},
        {"not a number", bound + " HDRGainMap:HDRGainMapHeadroom=\"bright\"/>", std::nullopt},
        {"below one", bound + " HDRGainMap:HDRGainMapHeadroom=\"0.5\"/>", std::nullopt},
        {"not finite", bound + " HDRGainMap:HDRGainMapHeadroom=\"inf\"/>", std::nullopt},
        {"unterminated attribute", bound + " HDRGainMap:HDRGainMapHeadroom=\"3.5", std::nullopt},
        {"element cut short", bound + "><HDRGainMap:HDRGainMapHeadroom>3.5", std::nullopt},
        {"a prefix that only ends like it", bound + " xHDRGainMap:HDRGainMapHeadroom=\"2\"/>",
         std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are optionals, so one comparison covers a value and its absence. 3.5 and 2.25
        // are exact in binary and need no tolerance.
        EXPECT_EQ(Metadata::headroomFromXMP(c.xmp), c.headroom);
    }
}

TEST(AppleGainMapMetadata, PacketRoundTripsVersionAndHeadroomInAnyLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const double headroom = std::exp2(1.7);
    const auto packet = Metadata::xmpPacket(Metadata::defaultVersion, headroom);
    // The locale belongs to the whole process, so it is put back before other tests run.
    if (previous)
        std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(packet.find(','), std::string::npos);
    EXPECT_EQ(Metadata::headroomFromXMP(packet), headroom);
    EXPECT_EQ(Metadata::versionFromXMP(packet), 65536);
    EXPECT_EQ(Metadata::versionFromXMP(Metadata::xmpPacket(131072, 2)), 131072);
}

// A sign, a fraction or a value above 4294967295 makes the version absent; it is not rounded,
// wrapped or cut to fit.
TEST(AppleGainMapMetadata, VersionIsAWholeNumberOf32Bits) {
    const std::string bound =
        "<d xmlns:g=\"http://ns.apple.com/HDRGainMap/1.0/\" g:HDRGainMapVersion=";
    EXPECT_EQ(Metadata::versionFromXMP(bound + "\"12\"/>"), 12);
    EXPECT_EQ(Metadata::versionFromXMP(bound + "\"-1\"/>"), std::nullopt);
    EXPECT_EQ(Metadata::versionFromXMP(bound + "\"4294967296\"/>"), std::nullopt);
    EXPECT_EQ(Metadata::versionFromXMP(bound + "\"1.5\"/>"), std::nullopt);
}

}  // namespace
}  // namespace veltrin
