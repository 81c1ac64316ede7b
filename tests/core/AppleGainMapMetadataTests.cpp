/*
 * Checks how the headroom and version of an Apple HDR gain map are worked out from two maker note
 * values, read from XMP text and written back as an XMP packet. The readers answer with an
 * optional, so malformed input is expected to give nullopt, not a default or an exception.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "VeltrinCore/AppleGainMapMetadata.h"

namespace veltrin {
namespace {

namespace Metadata = AppleGainMapMetadata;

// The headroom is 2 to the power of the stops, and the stops lie on one of four lines, chosen by
// the size of each tag. For 0.5 and 0.005 they are -0.1 + 1.8 = 1.7, a headroom of about 3.25. The
// value 0.01 still belongs to the steep line.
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

// What counts is the namespace's address, not the prefix, which a file may choose freely.
TEST(AppleGainMapMetadata, HeadroomIsReadUnderWhicheverPrefixTheNamespaceHas) {
    // Left without its closing bracket so that a case can add an attribute or content.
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
        EXPECT_EQ(Metadata::headroomFromXMP(c.xmp), c.headroom);
    }
}

TEST(AppleGainMapMetadata, PacketRoundTripsVersionAndHeadroomInAnyLocale) {
    // German writes a decimal comma, which would spoil the number in the packet. Where the machine
    // lacks this locale, setlocale returns null and changes nothing.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const double headroom = std::exp2(1.7);
    const auto packet = Metadata::xmpPacket(Metadata::defaultVersion, headroom);
    if (previous)
        std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(packet.find(','), std::string::npos);
    // Compared exactly: the packet must carry enough digits to give back the same double.
    EXPECT_EQ(Metadata::headroomFromXMP(packet), headroom);
    EXPECT_EQ(Metadata::versionFromXMP(packet), 65536);
    EXPECT_EQ(Metadata::versionFromXMP(Metadata::xmpPacket(131072, 2)), 131072);
}

TEST(AppleGainMapMetadata, VersionIsAWholeNumberOf32Bits) {
    const std::string bound =
        "<d xmlns:g=\"http://ns.apple.com/HDRGainMap/1.0/\" g:HDRGainMapVersion=";
    EXPECT_EQ(Metadata::versionFromXMP(bound + "\"12\"/>"), 12);
    EXPECT_EQ(Metadata::versionFromXMP(bound + "\"-1\"/>"), std::nullopt);
    // This is 2 to the power of 32, one more than 32 bits can hold.
    EXPECT_EQ(Metadata::versionFromXMP(bound + "\"4294967296\"/>"), std::nullopt);
    EXPECT_EQ(Metadata::versionFromXMP(bound + "\"1.5\"/>"), std::nullopt);
}

}  // namespace
}  // namespace veltrin
