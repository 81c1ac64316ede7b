/*
 * Checks how many image pixels each page of a PDF can draw, counted from qpdf's object map. The
 * count starts at a page's resources, its own or inherited, and follows forms, patterns, fonts and
 * masks down to the images, taking each image once per page. Handwritten maps cover the rules one
 * at a time, and a real img2pdf file confirms them on a whole document.
 */
#include <gtest/gtest.h>

#include <functional>

#include "PDFFixtures.h"
#include "TestSupport.h"
#include "VeltrinCore/pdf/PDFPagePixels.h"

namespace veltrin {
namespace {

using nlohmann::json;

// `extra` is merged last, so it can override the sides as well as add keys; a null /Height takes
// the height away.
json image(std::int64_t width, std::int64_t height, const json& extra = json::object()) {
    json dictionary{{"/Subtype", "/Image"}, {"/Width", width}, {"/Height", height}};
    dictionary.update(extra);
    return {{"stream", {{"dict", dictionary}}}};
}

json form(const json& xobjects) {
    return {
        {"stream", {{"dict", {{"/Subtype", "/Form"}, {"/Resources", {{"/XObject", xobjects}}}}}}}};
}

// Most cases hold no object 2 0 R, so the default parent leads nowhere. That does no harm there,
// since the page has resources of its own.
json pageWith(const json& resources, const std::string& parent = "2 0 R") {
    return {{"value", {{"/Type", "/Page"}, {"/Parent", parent}, {"/Resources", resources}}}};
}

TEST(PDFPagePixels, CountsTheImagesEachPageCanDraw) {
    // In the two-form case both forms lead to one 10 × 20 image, which gives 200 and not 400, and
    // the second page counts it afresh. The shared soft mask is also added once: 2,000,000 + 100 +
    // 1,000,000 = 3,000,100, the array under /Mask adding nothing. An image without a height
    // counts as 0, yet its 4 × 4 mask still gives 16. The form that names itself must not loop: 9
    // + 25 = 34. The square of 4,000,000,000 exceeds 64 bits and stops at the maximum.
    struct Case {
        const char* name;
        json objects;
        std::vector<std::int64_t> counts;
    } cases[] = {
        {"resources on the grandparent",
         {{"obj:1 0 R", {{"value", {{"/Type", "/Page"}, {"/Parent", "2 0 R"}}}}},
          {"obj:2 0 R", {{"value", {{"/Parent", "3 0 R"}}}}},
          {"obj:3 0 R", {{"value", {{"/Resources", {{"/XObject", {{"/I", "7 0 R"}}}}}}}}},
          {"obj:7 0 R", image(10, 20)}},
         {200}},
        {"two forms drawing one image, two pages",
         {{"obj:1 0 R", pageWith({{"/XObject", {{"/A", "4 0 R"}, {"/B", "5 0 R"}}}})},
          {"obj:9 0 R", pageWith({{"/XObject", {{"/B", "5 0 R"}}}})},
          {"obj:4 0 R", form({{"/I", "7 0 R"}})},
          {"obj:5 0 R", form({{"/I", "7 0 R"}})},
          {"obj:7 0 R", image(10, 20)}},
         {200, 200}},
        {"a soft mask shared by two images",
         {{"obj:1 0 R", pageWith({{"/XObject", {{"/A", "6 0 R"}, {"/B", "7 0 R"}}}})},
          {"obj:6 0 R", image(2000, 1000, {{"/SMask", "8 0 R"}})},
          {"obj:7 0 R", image(10, 10, {{"/SMask", "8 0 R"}, {"/Mask", {0, 1}}})},
          {"obj:8 0 R", image(1000, 1000)}},
         {3'000'100}},
        {"no height, a counted mask",
         {{"obj:1 0 R", pageWith({{"/XObject", {{"/A", "6 0 R"}}}})},
          {"obj:6 0 R", image(10, 10, {{"/Height", nullptr}, {"/Mask", "8 0 R"}})},
          {"obj:8 0 R", image(4, 4)}},
         {16}},
        {"a pattern and a Type 3 font drawing a form that names itself",
         {{"obj:1 0 R", pageWith({{"/Pattern", {{"/P", "4 0 R"}}}, {"/Font", {{"/F", "5 0 R"}}}})},
          {"obj:4 0 R", {{"value", {{"/Resources", {{"/XObject", {{"/I", "7 0 R"}}}}}}}}},
          {"obj:5 0 R", {{"value", {{"/Resources", {{"/XObject", {{"/S", "6 0 R"}}}}}}}}},
          {"obj:6 0 R", form({{"/Self", "6 0 R"}, {"/I", "8 0 R"}})},
          {"obj:7 0 R", image(3, 3)},
          {"obj:8 0 R", image(5, 5)}},
         {34}},
        {"sides beyond every range",
         {{"obj:1 0 R", pageWith({{"/XObject", {{"/A", "6 0 R"}, {"/B", "7 0 R"}}}})},
          {"obj:6 0 R", image(4'000'000'000, 4'000'000'000)},
          {"obj:7 0 R", image(-5, 10)}},
         {std::numeric_limits<std::int64_t>::max()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pages{"1 0 R"};
        // Object 9 0 R serves as the second page wherever a case defines it. The counts come back
        // in the order of this list.
        if (c.objects.contains("obj:9 0 R"))
            pages.push_back("9 0 R");
        EXPECT_EQ(PDFPagePixels::perPage(c.objects, pages), c.counts);
    }
}

TEST(PDFPagePixels, StopsLookingForResourcesAfterAHundredAncestors) {
    for (int depth : {100, 101}) {
        SCOPED_TRACE(depth);
        json objects{{"obj:0 0 R", {{"value", {{"/Parent", "1 0 R"}}}}}};
        // Nodes 0 to depth - 1 each point to the next, and only the last one has resources. Depth
        // 100 therefore takes exactly 100 steps up and finds the 2 × 2 image, while at 101 the
        // search gives up and the page counts 0.
        for (int node = 1; node < depth; ++node)
            objects["obj:" + std::to_string(node) + " 0 R"] = {
                {"value", {{"/Parent", std::to_string(node + 1) + " 0 R"}}}};
        objects["obj:" + std::to_string(depth) + " 0 R"] = {
            {"value", {{"/Resources", {{"/XObject", {{"/I", "9999 0 R"}}}}}}}};
        // Numbered far above the chain, so that it cannot replace one of the ancestors.
        objects["obj:9999 0 R"] = image(2, 2);
        EXPECT_EQ(PDFPagePixels::perPage(objects, {"0 0 R"}),
                  std::vector<std::int64_t>{depth == 100 ? 4 : 0});
    }
}

TEST(PDFPagePixels, CountsTheImagesOfATwoPageImg2pdfDocument) {
    testing::TemporaryFolder folder;
    testing::writeTestImage(folder / "a.jpg", 64, 48);
    testing::writeTestImage(folder / "b.png", 30, 20);
    auto pdf = folder / "two.pdf";
    ASSERT_TRUE(testing::runQuietly(
        {"img2pdf", (folder / "a.jpg").string(), (folder / "b.png").string(), "-o", pdf.string()}));
    auto objects = testing::objectMapOf(pdf);
    // The page list is read from trailer to catalogue to page tree. Each reference, prefixed with
    // "obj:", is the key of its object in the map.
    auto root = objects["trailer"]["value"]["/Root"].get<std::string>();
    auto tree = objects["obj:" + root]["value"]["/Pages"].get<std::string>();
    // Taking /Kids as the pages works because the tree of this small document is flat.
    std::vector<std::string> pages = objects["obj:" + tree]["value"]["/Kids"];
    // 64 × 48 = 3,072 and 30 × 20 = 600, in page order. With no pages asked for, the result is
    // empty.
    EXPECT_EQ(PDFPagePixels::perPage(objects, pages), (std::vector<std::int64_t>{3072, 600}));
    EXPECT_TRUE(PDFPagePixels::perPage(objects, {}).empty());
}

}  // namespace
}  // namespace veltrin
