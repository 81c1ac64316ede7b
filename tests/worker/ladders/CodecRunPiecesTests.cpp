/*
 * Tests three steps on raw pixels: pulling out the alpha plane, comparing the transparency of two
 * images, and writing a PNG normalised to sRGB. The alpha tests build 2 × 2 buffers in memory and
 * compare results directly. The PNG tests write into a temporary folder and read the file back
 * through ImageSource, so they check what a later reader would see.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinWorker/image/AlphaPlane.h"
#include "VeltrinWorker/image/SRGBNormalization.h"

namespace veltrin {
namespace {

// A 2 × 2 RGBA image whose alpha values are `alpha`, at 8 or 16 bits.
PixelBuffer withAlpha(std::array<std::uint8_t, 4> alpha, int bytesPerSample = 1) {
    auto pixels = PixelBuffer::make(2, 2, 4, 1);
    for (std::size_t i = 0; i < 4; ++i) {
        pixels.bytes[i * 4] = static_cast<std::uint8_t>(50 * i);
        pixels.bytes[i * 4 + 3] = alpha[i];
    }
    return withSampleSize(pixels, bytesPerSample);
}

TEST(AlphaPlane, OneByteAPixelOnlyWhenTheImageHasAlpha) {
    EXPECT_EQ(alphaPlane(withAlpha({0, 128, 254, 255}), true),
              (std::vector<std::uint8_t>{0, 128, 254, 255}));
    // The same alpha at two bytes a sample must give the same four bytes, so planes from images of
    // different depth can be compared.
    EXPECT_EQ(alphaPlane(withAlpha({0, 128, 254, 255}, 2), true),
              (std::vector<std::uint8_t>{0, 128, 254, 255}));
    // Either condition alone rules a plane out: here the flag is false although a fourth channel
    // exists, and below the flag is true on a three-channel buffer.
    EXPECT_EQ(alphaPlane(withAlpha({0, 128, 254, 255}), false), std::nullopt);
    EXPECT_EQ(alphaPlane(PixelBuffer::make(2, 2, 3, 1), true), std::nullopt);
}

TEST(AlphaPlane, MatchesCompareTransparencyNotStorage) {
    // A missing alpha counts as 255 everywhere, and the stored fourth channel is then ignored.
    // That is why `nearly` with its flag off matches `opaque`, despite the 254 it holds.
    const auto opaque = withAlpha({255, 255, 255, 255});
    const auto nearly = withAlpha({255, 255, 254, 255});
    struct Case {
        const char* name;
        PixelBuffer first;
        bool firstHasAlpha;
        PixelBuffer second;
        bool secondHasAlpha;
        bool matches;
    } cases[] = {
        {"neither has alpha", nearly, false, opaque, false, true},
        {"no alpha against all 255", nearly, false, opaque, true, true},
        {"all 255 against no alpha", opaque, true, nearly, false, true},
        {"no alpha against one 254", opaque, false, nearly, true, false},
        {"equal planes", nearly, true, withAlpha({255, 255, 254, 255}, 2), true, true},
        {"different planes", nearly, true, opaque, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(alphaMatches(c.first, c.firstHasAlpha, c.second, c.secondHasAlpha), c.matches);
    }
}

TEST(NormalizedSRGBPNG, KeepsWhatAPremultipliedBitmapKeeps) {
    testing::TemporaryFolder folder;
    auto pixels = PixelBuffer::make(4, 1, 4, 1);
    const std::uint8_t rgba[] = {200, 100, 50, 255, 200, 100, 51, 128, 200, 100, 50, 1, 9, 8, 7, 0};
    std::copy(std::begin(rgba), std::end(rgba), pixels.bytes.begin());

    // Both rounds write to the same path and expect the same pixels, with no profile left in the
    // file.
    for (const auto& profile : {std::string(), ColourProfile::sRGB().iccData()}) {
        SCOPED_TRACE(profile.empty() ? "untagged" : "sRGB profile");
        normalizedSRGBPNG(pixels, profile, folder / "normalized.png");

        auto source = ImageSource::open(folder / "normalized.png");
        ASSERT_EQ(source.typeIdentifier(), "public.png");
        EXPECT_TRUE(source.properties().iccProfile.empty());
        auto written = source.decodeRGBA8();
        ASSERT_EQ(written.bytes.size(), 16u);
        // Only the first two pixels get a tolerance. At alpha 128, blue 51 premultiplies to 26 and
        // comes back as 52, one off.
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(written.bytes[i], rgba[i], 1) << "byte " << i;
        // One level of alpha keeps one level of colour; none keeps none.
        const std::uint8_t faint[] = {255, 0, 0, 1, 0, 0, 0, 0};
        // At alpha 1, red 200 premultiplies to 0.78 and rounds to 1, which reads back as 255,
        // while 100 and 50 round to 0.
        EXPECT_TRUE(std::equal(std::begin(faint), std::end(faint), written.bytes.begin() + 8));
    }
}

TEST(NormalizedSRGBPNG, AFailedWriteLeavesNothing) {
    testing::TemporaryFolder folder;
    try {
        normalizedSRGBPNG(withAlpha({255, 255, 255, 255}), "", folder / "missing/out.png");
        FAIL() << "wrote into a missing folder";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), "AVIF color normalization failed.");
    }
    // An empty folder shows that neither a partial file nor the "missing" directory was created.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace veltrin
