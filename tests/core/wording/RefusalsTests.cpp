/*
 * Fixes the wording of the refusals a user sees and the rules that choose them. Builders fill
 * numbers and format names into sentences, and the catalogue holds finished examples under stable
 * ids. The feedback recogniser works the other way: it accepts a text if it could have come from a
 * builder, so a change of wording has to be made on both sides. Further tables cover which files
 * are refused before any work and how PDF names map to features.
 */
#include <gtest/gtest.h>

#include <set>

#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

namespace R = Refusals;

TEST(Refusals, CatalogueHoldsSixtyEightDistinctRecords) {
    const auto& catalogue = R::catalogue();
    // This assertion ends the test on a mismatch, because the checks below index up to 67 and
    // would read past the end of a shorter catalogue.
    ASSERT_EQ(catalogue.size(), 68u);
    std::set<std::string> ids;
    for (const auto& entry : catalogue)
        ids.insert(entry.id);
    // A set drops repeated ids, so its size falls below 68 if two records share one.
    EXPECT_EQ(ids.size(), 68u);
    EXPECT_EQ(catalogue[11].id, "tooManyPixels");
    // The megapixel figure is derived: 8064 × 6048 = 48,771,072 pixels, which rounds to 49.
    EXPECT_EQ(catalogue[11].sentence,
              "This image is 8064 × 6048 pixels, about 49 megapixels. Veltrin handles JPEG up to "
              "40. Export a smaller copy, then add it.");
    EXPECT_EQ(catalogue[26].id, "pdf.form");
    EXPECT_EQ(catalogue[26].action, "A flattened copy can be compressed");
    EXPECT_EQ(catalogue[37].id, "videoOverSizeLimit");
    EXPECT_EQ(catalogue[53].id, "videoDecodesFarMore");
    EXPECT_EQ(catalogue[53].sentence,
              "This video's edits make Veltrin decode far more of it than it plays, so Veltrin "
              "stopped and left it as it is.");
    EXPECT_EQ(catalogue[57].sentence,
              "12 files weren't added: the list holds 50. Clear finished files, then add them "
              "again.");
    EXPECT_EQ(catalogue[64].id, "saveNamesTaken");
    EXPECT_EQ(catalogue[65].id, "originalMissing");
    EXPECT_EQ(catalogue[66].action, PlatformWording::unreadableSourceAction);
    EXPECT_EQ(catalogue[67].id, "originalChanged");
}

// Figures are rounded to the nearest megapixel, so 1500 × 1000 = 1.5 million pixels reads as 2.
// The article follows the format, "An AVIF" but "A WebP", and is lower case inside a sentence; an
// empty name falls back to "A". A count of one changes the noun, the verb and the final pronoun.
TEST(Refusals, Builders) {
    struct Case {
        std::string built;
        const char* expected;
    } cases[] = {
        {R::tooManyPixels(1500, 1000, "PNG", 40),
         "This image is 1500 × 1000 pixels, about 2 megapixels. Veltrin handles PNG up to 40. "
         "Export a smaller copy, then add it."},
        {R::sideTooLong(20000, 1500, "AVIF", 32768),
         "This image is 20000 × 1500 pixels. An AVIF can be at most 32768 pixels on each side, so "
         "it was left as it is."},
        {R::sideTooLong(20000, 1500, "WebP", 16383),
         "This image is 20000 × 1500 pixels. A WebP can be at most 16383 pixels on each side, so "
         "it was left as it is."},
        {R::beyondMacOSSide(4, 200001, 200000),
         "This image is 4 × 200001 pixels. Linux can't open an image over 200000 pixels on a "
         "side, so it was left as it is."},
        {R::encodeFailed("AVIF"),
         "Veltrin couldn't make an AVIF copy of this image, so it was left as it is."},
        {R::encodeFailed("HEIC"),
         "Veltrin couldn't make a HEIC copy of this image, so it was left as it is."},
        {R::damaged("HEIC"), "This HEIC is damaged or incomplete, so no smaller copy was made."},
        {R::queueFull(1),
         "1 file wasn't added: the list holds 50. Clear finished files, then add it again."},
        {R::pdfPageTooDetailed(3, 62, 40),
         "Page 3 of this PDF holds about 62 megapixels of images. Veltrin handles up to 40 a "
         "page, a letter page at 600 dpi. Scan it at 300 dpi, then add it."},
        {R::notARegularFile(true), "This is a folder. Add the files inside it instead."},
        {R::notARegularFile(false),
         "This isn't a regular file. Add the original file instead of a link."},
        {R::timeLimitSentence(WorkLimits::video()), R::videoTimeLimit},
        {std::string(R::article("")), "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.built, c.expected);
    }
}

TEST(Refusals, UnacceptableFile) {
    const auto none = std::nullopt;
    // An empty optional means the property could not be learned, which is different from false: an
    // unknown "regular" is refused, while an unknown size is let through.
    struct Case {
        const char* name;
        std::optional<bool> regular, directory, symlink, alias;
        std::optional<std::int64_t> bytes;
        std::optional<std::string_view> fileName;
        std::optional<std::string> expected;
    } cases[] = {
        {"nothing known", none, none, none, none, none, none, R::notARegularFileSentence},
        {"folder", false, true, none, none, none, none, R::folder},
        {"folder that is an alias", false, true, none, true, none, none,
         R::notARegularFileSentence},
        {"link to a regular file", true, false, true, none, 10, "a.png",
         R::notARegularFileSentence},
        {"PNG just over 200 MiB", true, false, false, false, 209'715'201, "a.png",
         R::overSizeLimit},
        {"PNG of exactly 200 MiB", true, false, false, false, 209'715'200, "a.png", std::nullopt},
        {"MOV in capitals over 200 MiB", true, false, false, false, 209'715'201, "/x/A.MOV",
         std::nullopt},
        {"MP4 just over 8 GiB", true, false, false, false, 8'589'934'593, "a.mp4",
         R::videoOverSizeLimit},
        {"regular file without a size", true, none, none, none, none, "a.png", std::nullopt},
        {"large file without a name", true, none, none, none, 209'715'201, none, R::overSizeLimit},
    };
    // The link and alias checks win over the others: a folder that is also an alias gets the
    // general sentence, not the folder one. Limits are inclusive, so 200 × 1,048,576 = 209,715,200
    // bytes pass and one more is refused. MOV and MP4 names, in either case, fall under the larger
    // video limit of 8,589,934,592 bytes. Without a name the smaller limit applies.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            R::unacceptableFile(c.regular, c.directory, c.symlink, c.alias, c.bytes, c.fileName),
            c.expected);
    }
}

TEST(Refusals, FeedbackSentenceRecognisesEveryKnownSentence) {
    for (const auto& entry : R::catalogue()) {
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(R::feedbackSentence(entry.sentence), entry.sentence);
    }
    // The builders are called here with numbers of their own, so a recogniser that merely compared
    // against the catalogue's finished sentences would fail. For 30000 × 20000 the figure it has
    // to accept is 600 megapixels.
    const std::string recognised[] = {
        ConversionPlan::heicHasNoReferenceDecoder,
        ConversionPlan::pdfHasNoImageTarget,
        R::encodeFailed("HEIC"),
        R::grayscaleNotConvertible("AVIF"),
        R::pdfTooManyPages(101),
        R::queueFull(1),
        R::tooManyPixels(30000, 20000, "HEIC", 120),
        R::pdfPageTooDetailed(7, 90, 40),
    };
    for (const auto& sentence : recognised) {
        SCOPED_TRACE(sentence);
        EXPECT_EQ(R::feedbackSentence(sentence), sentence);
    }
    // Each format name is tried because the article in front of it has to agree as well.
    for (const char* format : {"PNG", "JPEG", "WebP", "AVIF", "HEIC"}) {
        auto sentence = R::sideTooLong(99999, 12, format, 77);
        EXPECT_EQ(R::feedbackSentence(sentence), sentence) << format;
    }
}

TEST(Refusals, FeedbackSentenceRefusesOtherTexts) {
    // Near misses must fail too: a format in the wrong case, an unsupported format, and a profile
    // sentence whose name is empty. Here 8064 × 6048 gives 49, so the 50 in the text shows that it
    // was not built from those sides.
    const std::string refused[] = {
        "This PDF has 101 pages.",
        R::sideTooLong(20000, 1500, "webp", 16383),
        R::damaged("GIF"),
        // The megapixel figure must follow from width and height.
        "This image is 8064 × 6048 pixels, about 50 megapixels. Veltrin handles JPEG up to 40. "
        "Export a smaller copy, then add it.",
        R::profileNotConvertible(""),
        "",
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_EQ(R::feedbackSentence(text), std::nullopt);
    }
    // The profile name comes from the user's file and is hidden. It contains parentheses of its
    // own, so matching must run to the closing one before "to sRGB", not stop at the first.
    EXPECT_EQ(R::feedbackSentence(R::profileNotConvertible("Jane's (private) profile")),
              "Veltrin couldn't convert this image's color profile (…) to sRGB. Export an sRGB "
              "copy, then add it.");
}

// Document keys and actions are given with their leading slash, annotation subtypes without it. An
// annotation with no subtype counts as a comment, the cautious choice over ignoring it, while an
// unlisted document key gives no feature.
TEST(Refusals, PDFFeatures) {
    EXPECT_EQ(R::pdfFeatureFromPDFName("/Perms"), R::PDFFeature::signature);
    EXPECT_EQ(R::pdfFeatureFromPDFName("/XFA"), R::PDFFeature::form);
    EXPECT_EQ(R::pdfFeatureFromPDFName("/Names"), std::nullopt);
    EXPECT_EQ(R::pdfFeatureFromAnnotation(std::nullopt), R::PDFFeature::comments);
    EXPECT_EQ(R::pdfFeatureFromAnnotation("Highlight"), R::PDFFeature::comments);
    EXPECT_EQ(R::pdfFeatureFromAnnotation("Link"), R::PDFFeature::pageLinks);
    EXPECT_EQ(R::pdfFeatureFromAnnotation("Screen"), R::PDFFeature::media);
    EXPECT_EQ(R::pdfFeatureFromAction("/GoToR"), R::PDFFeature::pageLinks);
    EXPECT_EQ(R::pdfFeatureFromAction("/Launch"), R::PDFFeature::automaticActions);
    // A catalogue id such as "pdf.form" is not a raw feature value, so the two kinds of string
    // cannot be swapped.
    EXPECT_EQ(R::pdfFeatureFromRawValue("pdf.form"), std::nullopt);
    EXPECT_EQ(R::pdfFeatureFromRawValue("automaticActions"), R::PDFFeature::automaticActions);
    // Collecting from allPDFFeatures makes the comparison exact in both directions: a feature
    // newly kept and one no longer kept both fail.
    std::set<R::PDFFeature> kept;
    for (auto feature : R::allPDFFeatures) {
        if (R::keptInPlace(feature))
            kept.insert(feature);
    }
    EXPECT_EQ(kept, (std::set<R::PDFFeature>{R::PDFFeature::form, R::PDFFeature::tags,
                                             R::PDFFeature::bookmarks, R::PDFFeature::pageLinks,
                                             R::PDFFeature::comments}));
    EXPECT_EQ(R::pdfDocumentKeys().size(), 12u);
    EXPECT_EQ(R::pdfKitDropsKeys().size(), 11u);
}

}  // namespace
}  // namespace veltrin
