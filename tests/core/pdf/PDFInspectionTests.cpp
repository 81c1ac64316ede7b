/*
 * Checks how a PDF is screened through qpdf's JSON view of it. The helpers build small object
 * maps, wrap them as such a view and reduce the result to one string: either the way the file will
 * be handled or the sentence that refuses it. The later tests cover the steps around that walk,
 * which are parsing the view, limiting the pixels a page may draw and finding archival metadata.
 */
#include <gtest/gtest.h>

#include "PDFFixtures.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/pdf/PDFInspection.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

using nlohmann::json;

// qpdf's JSON view of the one-page document with the given page entries.
json viewOf(const json& objects) {
    // The array under "qpdf" holds the version header first and the object map second. The page
    // list names 3 0 R, so the map passed in has to keep its page under that number.
    return {{"qpdf", json::array({json{{"jsonversion", 2}}, objects})},
            {"pages", json::array({json{{"object", "3 0 R"}}})}};
}

// A refusal skips the assignment and leaves `outcome` empty, so its sentence is returned instead.
// An empty sentence means the call ran to its end.
std::string outcomeOf(const json& objects) {
    std::string outcome;
    const auto sentence = testing::sentenceOf(
        [&] { outcome = PDFInspection::keepsInPlace(viewOf(objects)) ? "in place" : "copy"; });
    return sentence.empty() ? outcome : sentence;
}

// Both sides are json rather than integers, so that a case can put a reference such as "5 0 R"
// where a number belongs.
json image(json width, json height) {
    return {{"/Resources",
             {{"/XObject",
               {{"/Im0", {{"/Subtype", "/Image"}, {"/Width", width}, {"/Height", height}}}}}}}};
}

TEST(PDFInspection, RefusesOrMarksWhatTheWalkMeets) {
    // Object 9 0 R is added each time with the value 0, while 7 0 R is not added here. A reference
    // that leads to 0 counts as unsigned, but one that leads nowhere counts as signed.
    auto signatureFlags = [](json flags) {
        auto objects = testing::onePageDocument(json::object());
        objects["obj:1 0 R"]["value"]["/AcroForm"] = {{"/SigFlags", flags}};
        objects["obj:9 0 R"] = {{"value", 0}};
        return objects;
    };
    auto encrypted = testing::onePageDocument(json::object());
    encrypted["trailer"]["value"]["/Encrypt"] = "8 0 R";
    encrypted["obj:8 0 R"] = {{"value", {{"/Perms", "<00>"}}}};
    const auto signedSentence = Refusals::sentence(Refusals::PDFFeature::signature);
    // 40,000 × 1,000 is exactly 40,000,000 pixels and passes. 40,001 × 1 has few pixels but too
    // long a side, while 8,000 × 5,001 makes 40,008,000 pixels with both sides in range. A width
    // given by reference gets the same refusal. /Transparency matters only under /Group, not under
    // another key.
    struct Case {
        const char* name;
        json objects;
        std::string outcome;
    } cases[] = {
        {"plain page", testing::onePageDocument(json::object()), "copy"},
        {"encrypted with permissions", encrypted,
         Refusals::sentence(Refusals::PDFFeature::protection)},
        {"signature flags 0", signatureFlags(0), "in place"},
        {"signature flags 3", signatureFlags(3), signedSentence},
        {"signature flags through a reference to 0", signatureFlags("9 0 R"), "in place"},
        {"signature flags through a reference to nothing", signatureFlags("7 0 R"), signedSentence},
        {"image 40,000 × 1,000", testing::onePageDocument(image(40000, 1000)), "copy"},
        {"image 40,001 × 1", testing::onePageDocument(image(40001, 1)), Refusals::pdfImageTooLarge},
        {"image 8,000 × 5,001", testing::onePageDocument(image(8000, 5001)),
         Refusals::pdfImageTooLarge},
        {"image size by reference", testing::onePageDocument(image("5 0 R", 10)),
         Refusals::pdfImageTooLarge},
        {"transparency group", testing::onePageDocument({{"/Group", {{"/S", "/Transparency"}}}}),
         "in place"},
        {"transparency outside a group",
         testing::onePageDocument({{"/Extra", {{"/S", "/Transparency"}}}}), "copy"},
        {"file attachment",
         testing::onePageDocument({{"/Annots", {{{"/Subtype", "/FileAttachment"}}}}}),
         Refusals::sentence(Refusals::PDFFeature::attachments)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeOf(c.objects), c.outcome);
    }
}

TEST(PDFInspection, RefusesDocumentsTooLargeOrDeepToWalk) {
    json deep = "leaf";
    // json::array forces a new level each time. A bare json{deep} can be taken as a copy, and then
    // the nesting would not grow.
    for (int level = 0; level < 120; ++level)
        deep = json::array({deep});
    // Flat but long: the number of values refuses this one, not its depth.
    json wide = json::array();
    for (int n = 0; n < 100'000; ++n)
        wide.push_back(n);
    for (const auto& entries : {json{{"/Deep", deep}}, json{{"/Wide", wide}}})
        EXPECT_EQ(outcomeOf(testing::onePageDocument(entries)), Refusals::pdfTooComplex);
}

// Too deep a view is the document's doing; a view that is no JSON is qpdf's own failure, never
// a sentence about the user's file.
TEST(PDFInspection, TellsTooDeepAViewFromOneThatIsNoJSON) {
    EXPECT_EQ(PDFInspection::parsedDocument(R"({"qpdf": [{}, {}]})")["qpdf"].size(), 2u);
    // The 500 brackets open and close in balance, so that text is valid JSON and only its depth
    // refuses it. The other two break the grammar, and having no sentence they are checked by kind
    // alone.
    struct Case {
        const char* name;
        std::string text;
        FailureKind kind;
        std::optional<std::string> sentence;
    } cases[] = {
        {"nested 500 deep", std::string(500, '[') + std::string(500, ']'), FailureKind::refusal,
         Refusals::pdfTooComplex},
        {"a warning instead of JSON", "WARNING: file.pdf: can't find PDF header\n",
         FailureKind::internal, std::nullopt},
        {"cut short", R"({"qpdf": [{}, {"obj:1 0 R": )", FailureKind::internal, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PDFInspection::parsedDocument(c.text);
            // Reached only if nothing was thrown. Without it, a parse that wrongly succeeds would
            // let the case pass.
            ADD_FAILURE() << "parsed";
        } catch (const VeltrinError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            if (c.sentence) {
                EXPECT_EQ(error.what(), *c.sentence);
            }
        }
    }
}

// The limit is inclusive: 40,000,000 passes and one pixel more does not. The third page is larger
// still, but the refusal names page 2, the first one over, counting from one.
TEST(PDFInspection, NamesTheFirstPageDrawingTooManyPixels) {
    EXPECT_EQ(testing::sentenceOf([] {
                  PDFInspection::requireDrawablePages({1, 40'000'000});
              }),
              "");
    EXPECT_EQ(testing::sentenceOf([] {
                  PDFInspection::requireDrawablePages({1, 40'000'001, 90'000'000});
              }),
              Refusals::pdfPageTooDetailed(2, 40, 40));
}

TEST(PDFInspection, FindsArchivalMetadataOfTheCatalogue) {
    auto objects = testing::onePageDocument(json::object());
    EXPECT_FALSE(PDFInspection::metadataObject(objects));
    objects["obj:1 0 R"]["value"]["/Metadata"] = "12 0 R";
    // The reference "12 0 R" comes back split into number and generation, both as text.
    const auto metadata = PDFInspection::metadataObject(objects);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->first, "12");
    EXPECT_EQ(metadata->second, "0");
    // The pdfaid:part attribute decides; the letters "pdfa" inside a title do not.
    EXPECT_TRUE(PDFInspection::declaresArchival("<x pdfaid:part=\"2\"/>"));
    EXPECT_FALSE(PDFInspection::declaresArchival("<x dc:title=\"pdfa\"/>"));
}

}  // namespace
}  // namespace veltrin
