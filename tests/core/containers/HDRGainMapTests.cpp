/*
 * Pins the sentences shown when a copy loses its HDR highlights, and the score that tells how well
 * a copy kept them. The score compares, pixel by pixel, how far HDR rises above SDR in the source
 * and in the copy. The tests feed it small RGBA float renditions built by `gray` or written out,
 * and expect no value when nothing can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "VeltrinCore/containers/HDRGainMap.h"

namespace veltrin {
namespace {

TEST(HDRGainMap, SentencesNameTheFormatAndDropTheOriginalPreservedEnding) {
    // The HDR notice stands before the quality note, and for JPEG after "opens everywhere".
    EXPECT_EQ(HDRGainMap::publishedWithoutHDR(ImageFormat::webp),
              "WebP copy · Bright HDR highlights aren't kept in the WebP · Veltrin quality");
    EXPECT_EQ(HDRGainMap::publishedWithoutHDR(ImageFormat::jpeg),
              "JPEG copy · opens everywhere · Bright HDR highlights aren't kept in the JPEG · "
              "Veltrin quality");
    EXPECT_EQ(HDRGainMap::publishedWithoutHDR(ImageFormat::avif),
              "AVIF copy · Bright HDR highlights aren't kept in the AVIF · Veltrin quality");
    EXPECT_EQ(HDRGainMap::notKept(ImageFormat::heic),
              "Bright HDR highlights aren't kept in the HEIC");
    // The rows find a JPEG copy's lost highlights by this phrase inside the result sentence.
    EXPECT_EQ(HDRGainMap::notKept(ImageFormat::jpeg), HDRGainMap::jpegNotKept);
    EXPECT_NE(HDRGainMap::publishedWithoutHDR(ImageFormat::jpeg).find(HDRGainMap::jpegNotKept),
              std::string::npos);
}

using Rendition = std::vector<float>;

// One pixel per entry, alpha deliberately varied: it must never matter.
Rendition gray(std::initializer_list<float> levels) {
    Rendition rendition;
    float alpha = 0;
    for (float level : levels) {
        rendition.insert(rendition.end(), {level, level, level, alpha});
        alpha = alpha == 0 ? 1 : 0;
    }
    return rendition;
}

// All four renditions share one type, so a swapped pair compiles; the order is source before copy,
// and SDR before HDR within each.
std::optional<double> agreementOf(const Rendition& sourceSDR, const Rendition& sourceHDR,
                                  const Rendition& copySDR, const Rendition& copyHDR) {
    return HDRGainMap::agreement(
        {.sourceSDR = sourceSDR, .sourceHDR = sourceHDR, .copySDR = copySDR, .copyHDR = copyHDR});
}

TEST(HDRGainMap, AgreementAveragesTheGainRatioOverLiftedSourcePixels) {
    // A pixel scores the smaller gain divided by the larger: a source gain of 1.0 / 0.5 = 2
    // against a copy gain of 0.75 / 0.5 = 1.5 gives 0.75, and against 4 gives 0.5. Source pixels
    // that are dark (0.02) or barely lifted (0.525 / 0.5 = 1.05) leave the average, while a black
    // or unlifted copy pixel stays in it as zero. Two infinite gains count as 1, where a plain
    // division would give NaN.
    struct Case {
        const char* name;
        Rendition sourceSDR, sourceHDR, copySDR, copyHDR;
        std::optional<double> agreement;
    } cases[] = {
        {"same gain", gray({0.5f}), gray({1.0f}), gray({0.4f}), gray({0.8f}), 1.0},
        {"copy lifts less", gray({0.5f}), gray({1.0f}), gray({0.5f}), gray({0.75f}), 0.75},
        {"copy lifts more", gray({0.5f}), gray({1.0f}), gray({0.5f}), gray({2.0f}), 0.5},
        {"black copy counts zero", gray({0.5f, 0.5f}), gray({1.0f, 1.0f}), gray({0.5f, 0.02f}),
         gray({1.0f, 1.0f}), 0.5},
        {"unlifted copy pixel counts zero", gray({0.5f, 0.5f}), gray({1.0f, 1.0f}),
         gray({0.5f, 0.5f}), gray({1.0f, 0.0f}), 0.5},
        {"dark and unlifted source pixels are skipped", gray({0.02f, 0.5f, 0.5f}),
         gray({1.0f, 0.525f, 1.0f}), gray({0.5f, 0.5f, 0.5f}), gray({0.5f, 0.5f, 1.0f}), 1.0},
        {"infinite gains agree", gray({0.5f}), gray({INFINITY}), gray({0.5f}), gray({INFINITY}),
         1.0},
        {"nothing lifted", gray({0.5f, 0.01f}), gray({0.52f, 1.0f}), gray({0.5f, 0.5f}),
         gray({1.0f, 1.0f}), std::nullopt},
        {"lengths differ", gray({0.5f}), gray({1.0f}), gray({0.5f, 0.5f}), gray({1.0f, 1.0f}),
         std::nullopt},
        {"partial pixel",
         {0.5f, 0.5f, 0.5f},
         {1, 1, 1},
         {0.5f, 0.5f, 0.5f},
         {1, 1, 1},
         std::nullopt},
        {"empty", {}, {}, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto measured = agreementOf(c.sourceSDR, c.sourceHDR, c.copySDR, c.copyHDR);
        // Must hold before the values are dereferenced; both sides being empty is a valid outcome.
        ASSERT_EQ(measured.has_value(), c.agreement.has_value());
        if (c.agreement) {
            EXPECT_NEAR(*measured, *c.agreement, 1e-6);
        }
    }
}

TEST(HDRGainMap, AgreementReadsTheBrightestColourChannel) {
    // The maximum is taken in each rendition separately: the source goes from green 0.5 to red 1.0
    // and the copy from 0.5 to blue 1.0, a gain of 2 in both. Counting the source's alpha of 1
    // would hide its lift.
    const Rendition sourceSDR{0.1f, 0.5f, 0.2f, 1}, sourceHDR{1.0f, 0.3f, 0.2f, 1};
    const Rendition copySDR{0.5f, 0.5f, 0.5f, 0}, copyHDR{0.1f, 0.1f, 1.0f, 0};
    EXPECT_EQ(agreementOf(sourceSDR, sourceHDR, copySDR, copyHDR), 1.0);
    // Against itself the source answers whether it has HDR content at all.
    EXPECT_EQ(agreementOf(sourceSDR, sourceHDR, sourceSDR, sourceHDR), 1.0);
    // With equal SDR and HDR the gain is 1, so no pixel is lifted and there is no score.
    EXPECT_EQ(agreementOf(sourceSDR, sourceSDR, sourceSDR, sourceSDR), std::nullopt);
}

}  // namespace
}  // namespace veltrin
