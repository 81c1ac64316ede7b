/*
 * Pins the facts known about each image format and the rules for converting one into another.
 * Formats are recognised from file extensions and type identifiers, and `ConversionPlan::decide`
 * then answers with identity, conversion or refusal. The plan tests walk every source and target
 * pair in the order of `allImageFormats`, so that order is part of what the tables rely on. The
 * sentences shown to the user are compared word for word.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/domain/ImageFormat.h"

namespace veltrin {
namespace {

TEST(ImageFormat, FactsPerFormat) {
    // The pixel ceiling is the megapixel ceiling times 1,000,000. Where a format has no tighter
    // side limit, the side ceiling equals the pixel ceiling, the longest side an image one pixel
    // high could have. WebP and AVIF have smaller limits of their own.
    struct Case {
        ImageFormat format;
        const char* title;
        const char* uti;
        const char* extension;
        std::int64_t pixels;
        std::int64_t megapixels;
        std::int64_t side;
    } cases[] = {
        {ImageFormat::png, "PNG", "public.png", "png", 40'000'000, 40, 40'000'000},
        {ImageFormat::jpeg, "JPEG", "public.jpeg", "jpg", 40'000'000, 40, 40'000'000},
        {ImageFormat::webp, "WebP", "org.webmproject.webp", "webp", 40'000'000, 40, 16'383},
        {ImageFormat::avif, "AVIF", "public.avif", "avif", 40'000'000, 40, 32'768},
        {ImageFormat::heic, "HEIC", "public.heic", "heic", 120'000'000, 120, 120'000'000},
    };
    // Has to hold before the loop, which indexes both lists together; a newly added format fails
    // here until it gets a row.
    ASSERT_EQ(std::size(cases), allImageFormats.size());
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(allImageFormats[index], c.format);
        EXPECT_EQ(title(c.format), c.title);
        EXPECT_EQ(uti(c.format), c.uti);
        EXPECT_EQ(fileExtension(c.format), c.extension);
        EXPECT_EQ(pixelCeiling(c.format), c.pixels);
        EXPECT_EQ(megapixelCeiling(c.format), c.megapixels);
        EXPECT_EQ(sideCeiling(c.format), c.side);
        EXPECT_EQ(imageFormatFromRawValue(rawValue(c.format)), c.format);
    }
}

TEST(ImageFormat, FromFileExtension) {
    // Letter case doesn't matter here, and "HEIF" maps to HEIC without a look at the contents.
    // Less common spellings such as "jpe" are not recognised.
    struct Case {
        const char* extension;
        std::optional<ImageFormat> format;
    } cases[] = {
        {"png", ImageFormat::png},   {"JPEG", ImageFormat::jpeg}, {"jpg", ImageFormat::jpeg},
        {"WebP", ImageFormat::webp}, {"avif", ImageFormat::avif}, {"HEIF", ImageFormat::heic},
        {"heic", ImageFormat::heic}, {"tif", std::nullopt},       {"jpe", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(imageFormatFromFileExtension(c.extension), c.format);
    }
}

TEST(ImageFormat, FromUTI) {
    // The generic HEIF identifier says nothing about the coding, so it becomes HEIC just when the
    // container is known to code only HEVC; unknown and false both give nothing. Unlike
    // extensions, identifiers are matched with their letter case.
    struct Case {
        const char* name;
        const char* uti;
        std::optional<bool> codesOnlyHEVC;
        std::optional<ImageFormat> format;
    } cases[] = {
        {"generic HEIF without container", "public.heif", std::nullopt, std::nullopt},
        {"generic HEIF coding only HEVC", "public.heif", true, ImageFormat::heic},
        {"generic HEIF with other codings", "public.heif", false, std::nullopt},
        {"HEIC needs no container", "public.heic", std::nullopt, ImageFormat::heic},
        {"WebP", "org.webmproject.webp", std::nullopt, ImageFormat::webp},
        {"letter case differs", "public.PNG", std::nullopt, std::nullopt},
        {"unknown", "public.tiff", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imageFormatFromUTI(c.uti, c.codesOnlyHEVC), c.format);
    }
}

// The decision table, rows source and columns target in the order png, jpeg, webp, avif, heic:
// "=" identity, "P"/"J"/"H" refused as no PNG/JPEG/HEIC target, "g" grayscale refused else
// convert, "h" HEIC to JPEG (alpha, then grayscale refused, else convert).
TEST(ConversionPlan, DecisionTable) {
    using P = ConversionPlan;
    // Read "Phgg=" as HEIC to PNG refused, to JPEG under the "h" rule, to WebP and AVIF under the
    // "g" rule, and to itself identity. The second column shows that HEIC is the one other source
    // that may become a JPEG.
    const char* table[5] = {"=JggH", "P=ggH", "PJ=gH", "PJg=H", "Phgg="};
    for (std::size_t row = 0; row < 5; ++row) {
        for (std::size_t column = 0; column < 5; ++column) {
            const auto from = allImageFormats[row];
            const auto to = allImageFormats[column];
            // Bit 0 is grayscale and bit 1 is alpha, so the 25 pairs give 100 decisions.
            for (int flags = 0; flags < 4; ++flags) {
                const bool gray = flags & 1;
                const bool alpha = flags & 2;
                SCOPED_TRACE(std::string(title(from)) + " to " + std::string(title(to)) +
                             (gray ? " gray" : "") + (alpha ? " alpha" : ""));
                auto refused = [](std::string sentence) { return P(P::Refused{sentence}); };
                const P convert{P::Convert{from, to}};
                // Identity is the starting value because "=" has no case in the switch; it holds
                // whatever the flags are.
                P expected{P::Identity{}};
                switch (table[row][column]) {
                    case 'P':
                        expected = refused(P::pngIsNotATarget);
                        break;
                    case 'J':
                        expected = refused(P::jpegIsNotATarget);
                        break;
                    case 'H':
                        expected = refused(P::heicIsNotATarget);
                        break;
                    case 'g':
                        // Alpha plays no part here: a transparent color image still converts.
                        expected = gray ? refused(P::grayscaleIsNotConvertible(to)) : convert;
                        break;
                    case 'h':
                        // The order matters when both flags are set: the image is refused for its
                        // transparency, not for being gray.
                        expected = alpha  ? refused(P::transparentHEICIsNotAJPEG)
                                   : gray ? refused(P::grayscaleHEICIsNotAJPEG)
                                          : convert;
                        break;
                }
                EXPECT_EQ(P::decide(from, to, gray, alpha), expected);
            }
        }
    }
}

TEST(ConversionPlan, SentencesAndRefusal) {
    EXPECT_EQ(ConversionPlan::decide(ImageFormat::png, ImageFormat::webp, true, false).refusal(),
              "Grayscale images can't be made into WebP yet: it would add two color channels the "
              "original never had. The compressed copy is still yours.");
    EXPECT_EQ(ConversionPlan::decide(ImageFormat::heic, ImageFormat::jpeg, true, true).refusal(),
              ConversionPlan::transparentHEICIsNotAJPEG);
    // The grayscale and alpha flags refuse nothing when the format stays the same, so there is no
    // refusal sentence.
    EXPECT_EQ(ConversionPlan::decide(ImageFormat::png, ImageFormat::png, true, true).refusal(),
              std::nullopt);
    EXPECT_EQ(ConversionPlan::published(ImageFormat::webp),
              "WebP copy · Veltrin quality · original preserved");
    EXPECT_EQ(ConversionPlan::published(ImageFormat::png),
              "PNG copy · Veltrin quality · original preserved");
    EXPECT_EQ(ConversionPlan::published(ImageFormat::jpeg),
              "JPEG copy · opens everywhere · Veltrin quality · original preserved");
    EXPECT_EQ(ConversionPlan::noSmallerCopy(ImageFormat::avif),
              "AVIF copy came out no smaller than the original. Your file is kept as it is.");
    // JPEG is the one target whose copy may come out larger than the original; for the others
    // `noSmallerCopy` has a sentence that the file is kept.
    for (auto format : allImageFormats)
        EXPECT_EQ(ConversionPlan::mayGrow(format), format == ImageFormat::jpeg);
}

}  // namespace
}  // namespace veltrin
