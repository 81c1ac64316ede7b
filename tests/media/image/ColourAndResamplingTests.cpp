/*
 * Checks colour conversion to sRGB and area-averaging resampling on buffers of a few pixels whose
 * results can be worked out by hand. Profiles are built in memory with lcms2, saved as ICC bytes
 * and read back through ColourProfile, so no sample files are needed. For the wide-gamut case
 * lcms2 also produces the input, which gives the conversion an independent reference. Alpha is
 * checked throughout: conversion must carry it over, and resampling must use it as a weight.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>

#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/image/Resampler.h"

namespace veltrin {
namespace {

// A wide-gamut RGB profile (BT.2020 primaries, D65, gamma 2.2) built from lcms2's built-ins.
std::string wideGamutICC() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsCIExyYTRIPLE primaries = {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // All three channels share one curve, so it is freed once below.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsMLU* name = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(name, "en", "US", "Wide Test RGB");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, name);
    cmsUInt32Number length = 0;
    // With a null buffer lcms2 reports the size needed; the second call then fills a string of
    // that length.
    cmsSaveProfileToMem(profile, nullptr, &length);
    std::string icc(length, '\0');
    cmsSaveProfileToMem(profile, icc.data(), &length);
    cmsMLUfree(name);
    cmsFreeToneCurve(gamma);
    cmsCloseProfile(profile);
    return icc;
}

// sRGB colours re-expressed in `profile` by lcms2 directly.
PixelBuffer fromSRGB(const PixelBuffer& rgba, const ColourProfile& profile) {
    auto sRGB = ColourProfile::sRGB();
    cmsHTRANSFORM transform =
        cmsCreateTransform(sRGB.handle(), TYPE_RGBA_8, profile.handle(), TYPE_RGBA_8,
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
    PixelBuffer result = rgba;
    // lcms2 counts pixels here, not bytes, and the rows must follow one another without padding.
    cmsDoTransform(transform, rgba.bytes.data(), result.bytes.data(),
                   static_cast<cmsUInt32Number>(rgba.width * rgba.height));
    cmsDeleteTransform(transform);
    return result;
}

PixelBuffer pixelsOf(std::vector<std::uint8_t> rgba, int width) {
    // The height follows from the data: 32 bytes at width 4 give 32 / 4 / 4 = 2 rows. The byte
    // count must be a multiple of 4 × width.
    auto pixels = PixelBuffer::make(width, static_cast<int>(rgba.size() / 4 / width), 4, 1);
    pixels.bytes = std::move(rgba);
    return pixels;
}

TEST(ColourConversion, WideGamutProfileConvertsBackToSRGB) {
    auto wide = ColourProfile::fromICC(wideGamutICC());
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->description(), "Wide Test RGB");
    EXPECT_EQ(wide->model(), ColourModel::rgb);
    EXPECT_FALSE(wide->usesBT2100Transfer());
    auto colours = pixelsOf({255, 0, 0, 255, 30, 160, 90, 128, 250, 250, 250, 0, 0, 0, 0, 255}, 4);
    auto inWide = fromSRGB(colours, *wide);
    // Without this check the round trip would also pass if neither direction changed anything.
    EXPECT_NE(inWide.bytes, colours.bytes);
    auto back = ColourConversion::toSRGB(inWide, *wide, 1);
    // Two roundings to 8 bits lose a little, hence the tolerance of 3.
    for (std::size_t i = 0; i < colours.bytes.size(); ++i)
        EXPECT_NEAR(back.bytes[i], colours.bytes[i], 3) << "byte " << i;

    auto wideGreen = ColourConversion::toSRGB(pixelsOf({0, 255, 0, 77}, 1), *wide, 2);
    std::uint16_t green[4];
    // Samples are 16 bits wide in a byte buffer, so they are copied out instead of read through a
    // cast pointer.
    std::memcpy(green, wideGreen.bytes.data(), 8);
    // Full green of the wide profile lies outside sRGB: green clips at the maximum and red stays
    // near zero.
    EXPECT_LT(green[0], 2000);
    EXPECT_EQ(green[1], 65535);
    // Multiplying by 257 maps 0–255 exactly onto 0–65535, since 255 × 257 = 65535; 77 becomes
    // 19789.
    EXPECT_EQ(green[3], 77 * 257);
}

TEST(ColourConversion, GrayProfilesReadTheFirstChannel) {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grayProfile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsUInt32Number length = 0;
    cmsSaveProfileToMem(grayProfile, nullptr, &length);
    std::string icc(length, '\0');
    cmsSaveProfileToMem(grayProfile, icc.data(), &length);
    cmsCloseProfile(grayProfile);
    cmsFreeToneCurve(gamma);
    auto gray = ColourProfile::fromICC(icc);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->model(), ColourModel::gray);
    auto converted = ColourConversion::toSRGB(pixelsOf({0, 9, 9, 10, 255, 9, 9, 20}, 2), *gray, 1);
    // The 9s in the second and third channels must leave no trace, while alpha 10 and 20 pass
    // through.
    EXPECT_EQ(converted.bytes, (std::vector<std::uint8_t>{0, 0, 0, 10, 255, 255, 255, 20}));
    EXPECT_FALSE(ColourProfile::fromICC(std::string("not a profile")));
}

TEST(Resampler, AveragesCoveredAreasWeightedByAlpha) {
    // 4 × 2 → 2 × 1: each output pixel covers a 2 × 2 block.
    auto pixels = pixelsOf({0,   0,   0,   255, 100, 100, 100, 255, 10, 20, 30, 255, 9, 9, 9, 0,
                            200, 200, 200, 255, 100, 100, 100, 255, 10, 20, 30, 255, 9, 9, 9, 0},
                           4);
    auto half = Resampler::resampled(pixels, 2, 1);
    // The left block averages (0 + 100 + 200 + 100) / 4 = 100. On the right, transparent pixels
    // add no colour, so 10, 20, 30 survive, and alpha is 510 / 4 = 127.5, rounded to 128.
    EXPECT_EQ(half.bytes, (std::vector<std::uint8_t>{100, 100, 100, 255, 10, 20, 30, 128}));
    EXPECT_EQ(Resampler::resampled(pixels, 4, 2), pixels);
    // 3 → 2 splits the middle pixel between both outputs.
    auto third = Resampler::resampled(
        pixelsOf({0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}, 3), 2, 1);
    // Each output covers 1.5 pixels: (0 + 45) / 1.5 = 30 and (45 + 180) / 1.5 = 150.
    EXPECT_EQ(third.bytes, (std::vector<std::uint8_t>{30, 30, 30, 255, 150, 150, 150, 255}));
}

TEST(Resampler, FitsTheLongEdgeWithoutEnlarging) {
    struct Case {
        int width, height, longEdge;
        Resampler::Size fitted;
    } cases[] = {
        {4000, 3000, 400, {400, 300}},
        {3000, 4000, 400, {300, 400}},
        {100, 50, 400, {100, 50}},
        {10000, 1, 400, {400, 1}},
    };
    // The short side scales along, 3000 × 400 / 4000 = 300, but never drops below 1: for 10000 × 1
    // it would be 0.04.
    for (const auto& c : cases)
        EXPECT_EQ(Resampler::fitted(c.width, c.height, c.longEdge), c.fitted)
            << c.width << "×" << c.height;
}

}  // namespace
}  // namespace veltrin
