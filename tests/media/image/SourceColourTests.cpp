/*
 * Checks how a source picture's colours are judged and how 16-bit sRGB becomes 8-bit. sourceColour
 * picks between leaving the pixels as they are and converting them, from the format, the colour
 * model, the profile and its name; convertsLikeSRGB is tested on its own with the same profiles.
 * The dithering tests build 16-bit pictures from a function of position, run them through
 * ditherTo8Bits and check the levels. The last test ties both halves together by comparing
 * ditheredSRGB with a conversion followed by a separate dithering.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ColourProfiles.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/colour/DitheredSRGB.h"
#include "VeltrinMedia/colour/SourceColour.h"

namespace veltrin {
namespace {

using testing::Primaries;
using testing::rgbProfile;

// Three profiles for the likeness test: the first has other primaries than sRGB, the second has
// sRGB's primaries but must still fail, and the third must pass.
const std::string wide = rgbProfile("Wide Test RGB", Primaries::rec2020, 2.2);
const std::string linearSRGB = rgbProfile("Linear sRGB", Primaries::sRGB, 1.0);
const std::string nearSRGB = rgbProfile("Display", Primaries::sRGB, 2.2);

ImageProperties painted(const std::string& profile, ColourModel model = ColourModel::rgb) {
    ImageProperties properties;
    properties.iccProfile = profile;
    properties.model = model;
    return properties;
}

TEST(SourceColour, TestsOnlyJPEGsAndSuspiciousNames) {
    // The name is passed separately from the profile, so a row can pair the wide profile with a
    // name that contradicts it. For the PNG, WebP, AVIF and HEIC rows the name then decides
    // whether the profile is looked at; for JPEG the profile decides whatever the name says. An
    // unnamed JPEG profile is reported as "unnamed".
    struct Case {
        const char* name;
        ImageFormat format;
        ImageProperties image;
        std::string profileName;
        SourceColour expected;
    } cases[] = {
        {"no colour space", ImageFormat::png, painted(""), "", SourceColour::asIs()},
        {"wide gamut by name", ImageFormat::png, painted(wide), "Wide Test RGB",
         SourceColour::convert("Wide Test RGB")},
        {"named sRGB is trusted untested", ImageFormat::webp, painted(wide), "sRGB built-in",
         SourceColour::asIs()},
        {"linear sRGB in any case is tested", ImageFormat::png, painted(linearSRGB), "LINEAR SRGB",
         SourceColour::convert("LINEAR SRGB")},
        {"a gray name is never converted", ImageFormat::avif, painted(wide), "Dot Gray",
         SourceColour::asIs()},
        {"an empty name is trusted", ImageFormat::heic, painted(wide), "", SourceColour::asIs()},
        {"a JPEG is always tested", ImageFormat::jpeg, painted(wide), "sRGB",
         SourceColour::convert("sRGB")},
        {"an unnamed JPEG profile", ImageFormat::jpeg, painted(wide), "",
         SourceColour::convert("unnamed")},
        {"a JPEG behaving like sRGB", ImageFormat::jpeg, painted(nearSRGB), "Display",
         SourceColour::asIs()},
        {"not RGB", ImageFormat::jpeg, painted(wide, ColourModel::gray), "Wide Test RGB",
         SourceColour::asIs()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sourceColour(c.format, c.image, c.profileName), c.expected);
    }
}

TEST(SourceColour, RefusesPQAndHLGColours) {
    auto image = painted("");
    // The flag alone must lead to the refusal: there is no profile and no name to judge by.
    image.usesBT2100Transfer = true;
    try {
        sourceColour(ImageFormat::avif, image, "");
        FAIL() << "no refusal";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), Refusals::unsupportedColourMode);
    }
}

TEST(SourceColour, SRGBLikenessAllowsThreeLevels) {
    EXPECT_TRUE(convertsLikeSRGB(ColourProfile::sRGB()));
    EXPECT_TRUE(convertsLikeSRGB(ColourProfile::fromICC(nearSRGB)));
    EXPECT_FALSE(convertsLikeSRGB(ColourProfile::fromICC(wide)));
    EXPECT_FALSE(convertsLikeSRGB(ColourProfile::fromICC(linearSRGB)));
    // fromICC returns an optional, and an absent profile does not count as being like sRGB.
    EXPECT_FALSE(convertsLikeSRGB(std::nullopt));
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. The function
// is asked for alpha as well, as c = 3.
PixelBuffer sRGB16(int width, int height, std::uint16_t (*value)(int x, int y, int c)) {
    auto pixels = PixelBuffer::make(width, height, 4, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                auto v = value(x, y, c);
                // Four samples of two bytes make a pixel 8 bytes wide: x = 3, c = 1 lands at byte
                // 26 of the row. memcpy is used because the row is addressed as bytes, not as
                // 16-bit values.
                std::memcpy(pixels.row(y) + 8 * x + 2 * c, &v, 2);
            }
    return pixels;
}

std::vector<std::uint8_t> dithered(const PixelBuffer& sRGB16) {
    // The output must have its full size before the call, as only a bare pointer is passed on. The
    // cast makes the product be computed in std::size_t, not in int.
    std::vector<std::uint8_t> bytes(std::size_t(sRGB16.width) * sRGB16.height * 4);
    ditherTo8Bits(sRGB16, 0, bytes.data());
    return bytes;
}

TEST(DitheredSRGB, ExactLevelsStayExact) {
    // x * 257 is the 16-bit value of the 8-bit level x: 128 becomes 32896 and 255 becomes 65535.
    // Such values lie on a level, so dithering may not move them.
    auto exact = dithered(sRGB16(256, 8, [](int x, int, int) -> std::uint16_t { return x * 257; }));
    auto black = dithered(sRGB16(64, 8, [](int, int, int) -> std::uint16_t { return 0; }));
    auto white = dithered(sRGB16(64, 8, [](int, int, int) -> std::uint16_t { return 0xFFFF; }));
    for (std::size_t at = 0; at < exact.size(); ++at) {
        // The width of 256 makes the pixel number modulo 256 equal to the column: byte 1028 is
        // pixel 257, column 1 of row 1, so 1 is expected. Alpha comes out as 255 although the
        // source gives it the same ramp.
        std::uint8_t expected = at % 4 == 3 ? 255 : (at / 4) % 256;
        ASSERT_EQ(exact[at], expected) << "byte " << at;
    }
    for (std::size_t at = 0; at < black.size(); ++at) {
        ASSERT_EQ(black[at], at % 4 == 3 ? 255 : 0);
        ASSERT_EQ(white[at], 255);
    }
}

TEST(DitheredSRGB, RoundsInBetweenLevelsBothWaysTheSameEachTime) {
    // Halfway between 128 and 129.
    auto halfway = sRGB16(64, 64, [](int, int, int) -> std::uint16_t { return 128 * 257 + 128; });
    auto once = dithered(halfway);
    // A second run must give identical bytes, which rules out a random pattern that changes
    // between calls.
    EXPECT_EQ(once, dithered(halfway));
    std::size_t up = 0;
    for (std::size_t at = 0; at < once.size(); ++at) {
        if (at % 4 == 3)
            continue;
        ASSERT_TRUE(once[at] == 128 || once[at] == 129);
        up += once[at] == 129;
    }
    // Of the 64 * 64 * 3 = 12,288 colour samples about half must round up, give or take 614.
    EXPECT_NEAR(double(up) / (once.size() * 3 / 4), 0.5, 0.05);
}

TEST(DitheredSRGB, BandsOfAConversionJoinSeamlessly) {
    // Over a million pixels, so the conversion runs in several bands side by side.
    const int width = 1100, height = 1000;
    auto rgba = PixelBuffer::make(width, height, 4, 1);
    for (std::size_t at = 0; at < rgba.bytes.size(); ++at)
        rgba.bytes[at] = static_cast<std::uint8_t>(at * 7 % 251);
    auto profile = ColourProfile::fromICC(wide);
    auto banded = ditheredSRGB(rgba.bytes, width, height, *profile);
    // The reference converts the picture in one piece at 16 bits and dithers it in one call. The
    // banded result can match at the seams only if the dither pattern follows the position in the
    // picture, not in the band.
    auto whole = ColourConversion::toSRGB(withSampleSize(rgba, 2), *profile, 2);
    EXPECT_EQ(banded.bytes, dithered(whole));
}

}  // namespace
}  // namespace veltrin
