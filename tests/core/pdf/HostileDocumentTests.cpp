/*
 * Runs the PDF readers over a document whose forms are nested thousands deep and checks that each
 * one finishes with a definite result. A builder makes the chain as qpdf JSON, the fixtures write
 * it as a real PDF and read it back, and the same view then goes to every reader. Some report a
 * depth limit, while others still give their normal answer.
 */
#include <gtest/gtest.h>

#include "PDFFixtures.h"
#include "TestSupport.h"
#include "VeltrinCore/pdf/PDFActions.h"
#include "VeltrinCore/pdf/PDFImageCandidates.h"
#include "VeltrinCore/pdf/PDFImagePlacements.h"
#include "VeltrinCore/pdf/PDFPagePixels.h"
#include "VeltrinCore/pdf/PDFSemanticGraph.h"

namespace veltrin {
namespace {

using nlohmann::json;

// One page drawing the first of `forms` forms, each drawing the next; the last draws an image.
json chainOfForms(int forms) {
    // The forms are numbered from 10, clear of objects 1 to 3 of the one-page document and of 4
    // and 5 added here.
    auto objects = testing::onePageDocument(
        {{"/Contents", "4 0 R"}, {"/Resources", {{"/XObject", {{"/Fm", "10 0 R"}}}}}});
    objects["obj:4 0 R"] = {{"stream", {{"dict", json::object()}, {"data", "/Fm Do"}}}};
    // At 2 by 3 pixels, with one 8-bit gray sample each, the image needs exactly the six bytes
    // given.
    objects["obj:5 0 R"] = {{"stream",
                             {{"dict",
                               {{"/Type", "/XObject"},
                                {"/Subtype", "/Image"},
                                {"/Width", 2},
                                {"/Height", 3},
                                {"/ColorSpace", "/DeviceGray"},
                                {"/BitsPerComponent", 8}}},
                              {"data", "abcdef"}}}};
    for (int i = 0; i < forms; ++i) {
        // Each form calls its child /Fm, so one content stream serves every level. With 5,000
        // forms, 10 names 11 and so on up to 5009, which names the image.
        auto next = i + 1 < forms ? std::to_string(11 + i) + " 0 R" : std::string("5 0 R");
        objects["obj:" + std::to_string(10 + i) + " 0 R"] = {
            {"stream",
             {{"dict",
               {{"/Type", "/XObject"},
                {"/Subtype", "/Form"},
                {"/BBox", {0, 0, 100, 100}},
                {"/Resources", {{"/XObject", {{"/Fm", next}}}}}}},
              {"data", "/Fm Do"}}}};
    }
    return objects;
}

// Every walk over a document of 5,000 forms drawing each other in a chain ends in its limit
// case, with nothing of a thread's stack to spare for a walk per level.
TEST(HostileDocument, AChainOfFiveThousandFormsMeetsEveryLimit) {
    testing::TemporaryFolder folder;
    auto pdf = folder / "chain.pdf";
    testing::writePDF(pdf, chainOfForms(5000));
    auto view = testing::viewOf(pdf, folder.path(), "view");
    ASSERT_EQ(view.pages.size(), 1u);

    auto graph = testing::graphOf(pdf, folder.path(), "graph");
    auto mismatch = graph.mismatch(graph);
    // Even compared with itself the graph reports a mismatch, so hitting the limit can't pass for
    // equality.
    EXPECT_TRUE(mismatch && mismatch->ends_with(": too many nodes or too deep")) << *mismatch;

    auto placements = PDFImagePlacements::find(
        view.objects, view.pages, [&](const std::string& r) { return view.contentOf(r); });
    // Past 12 levels the search reports a problem and gives no placements.
    EXPECT_EQ(placements.problems, std::vector<std::string>{"form nesting over 12"});
    EXPECT_TRUE(placements.placements.empty());

    // The image's 2 * 3 = 6 pixels are counted despite the depth.
    EXPECT_EQ(PDFPagePixels::perPage(view.objects, view.pages), std::vector<std::int64_t>{6});
    EXPECT_EQ(PDFActions::refusal(view.objects), std::nullopt);
    EXPECT_EQ(PDFImageCandidates::scan(view.objects, 1, 100)
                  .skipped["lossless (not in this slice)"]
                  .count,
              1);
}

}  // namespace
}  // namespace veltrin
