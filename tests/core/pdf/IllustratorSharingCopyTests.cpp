/*
 * Checks the copy for sharing, which removes Illustrator's private editing data from a PDF. From a
 * graph of the original, the code under test gives a qpdf JSON update and the graph expected after
 * it. The first test applies the update with qpdf and compares the resulting file with that
 * expectation. The second changes one thing at a time in a small document and checks which data
 * dictionaries the update names.
 */
#include <gtest/gtest.h>

#include <functional>

#include "PDFFixtures.h"
#include "TestSupport.h"
#include "VeltrinCore/pdf/PDFSemanticGraph.h"

namespace veltrin {
namespace {

using nlohmann::json;

// A PieceInfo passed in is placed directly in the page dictionary; the row that tests a reference
// overwrites it afterwards.
json page(const json& pieceInfo) {
    return {{"value",
             {{"/Type", "/Page"},
              {"/Parent", "2 0 R"},
              {"/MediaBox", {0, 0, 200, 200}},
              {"/PieceInfo", pieceInfo}}}};
}

// Two pages sharing one Illustrator data dictionary (5 0 R) whose private dictionary (6 0 R)
// names one private data stream (7 0 R) and metadata (9 0 R).
json illustratorDocument() {
    return {{"obj:1 0 R", {{"value", {{"/Type", "/Catalog"}, {"/Pages", "2 0 R"}}}}},
            {"obj:2 0 R",
             {{"value", {{"/Type", "/Pages"}, {"/Kids", {"3 0 R", "4 0 R"}}, {"/Count", 2}}}}},
            {"obj:3 0 R", page({{"/Illustrator", "5 0 R"}})},
            {"obj:4 0 R", page({{"/Illustrator", "5 0 R"}})},
            {"obj:5 0 R", {{"value", {{"/LastModified", "u:D:20240101"}, {"/Private", "6 0 R"}}}}},
            {"obj:6 0 R",
             {{"value",
               {{"/AIMetaData", "9 0 R"},
                {"/AIPDFPrivateData1", "7 0 R"},
                {"/NumBlock", 1},
                {"/ContainerVersion", 12}}}}},
            {"obj:7 0 R", {{"stream", {{"dict", json::object()}, {"data", "PRIVATE-EDITING"}}}}},
            {"obj:9 0 R", {{"stream", {{"dict", json::object()}, {"data", "metadata"}}}}},
            {"trailer", {{"value", {{"/Root", "1 0 R"}}}}}};
}

TEST(IllustratorSharingCopy, QPDFsRewriteProvesAgainstTheExpectedGraphWithoutThePrivateData) {
    testing::TemporaryFolder folder;
    auto original = folder / "drawing.pdf";
    testing::writePDF(original, illustratorDocument());
    auto graph = testing::graphOf(original, folder.path(), "original");
    // The expected update uses the reference read back from the written PDF, since qpdf can give
    // objects new numbers when it writes.
    auto data = graph.objects()["obj:3 0 R"]["value"]["/PieceInfo"]["/Illustrator"];

    auto sharing = graph.illustratorSharingCopy();
    ASSERT_TRUE(sharing);
    // The update restates the data dictionary with /LastModified alone. Without /Private nothing
    // leads to the private dictionary and its streams, and qpdf leaves unreachable objects out of
    // the file it writes.
    EXPECT_EQ(sharing->update, R"({"qpdf":[{"jsonversion":2},{"obj:)" + data.get<std::string>() +
                                   R"(":{"value":{"/LastModified":"u:D:20240101"}}}]})");
    testing::writeFile(folder / "pdf-sharing-update.json", sharing->update);
    auto copy = folder / "sharing.pdf";
    testing::runQPDF({original.string(),
                      "--update-from-json=" + (folder / "pdf-sharing-update.json").string(),
                      copy.string()});

    EXPECT_EQ(sharing->expected.mismatch(testing::graphOf(copy, folder.path(), "copy")),
              std::nullopt);
    // The original graph must differ from the copy; otherwise the match above would prove nothing.
    // The new name keeps this reading's JSON and stream files apart from the earlier ones.
    EXPECT_TRUE(graph.mismatch(testing::graphOf(copy, folder.path(), "again")));
    // The search leaves out the key's final number, so it would find any numbered private data
    // key.
    EXPECT_EQ(testing::objectMapOf(copy).dump().find("AIPDFPrivateData"), std::string::npos);
}

// Each row starts from the same document and changes one condition. Data is stripped only if its
// structure is fully recognised and nothing else refers to it; an unknown key, a missing stream or
// a further reference leaves it alone.
TEST(IllustratorSharingCopy, StripsOnlyDataThatNothingElseNeeds) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        // References of the data dictionaries the update rewrites; empty when there is nothing to
        // strip.
        std::vector<std::string> stripped;
    } cases[] = {
        {"as made", [](json&) {}, {"5 0 R"}},
        {"no LastModified",
         [](json& o) { o["obj:5 0 R"]["value"].erase("/LastModified"); },
         {"5 0 R"}},
        {"PieceInfo by reference",
         [](json& o) {
             // Both pages now reach the data through a shared PieceInfo object, a layout that is
             // left as it is.
             o["obj:8 0 R"] = {{"value", {{"/Illustrator", "5 0 R"}}}};
             o["obj:3 0 R"]["value"]["/PieceInfo"] = "8 0 R";
             o["obj:4 0 R"]["value"]["/PieceInfo"] = "8 0 R";
         },
         {}},
        {"data dictionary in place",
         [](json& o) {
             // With the data dictionary copied into each page, there is no separate object for the
             // update to rewrite.
             for (const char* p : {"obj:3 0 R", "obj:4 0 R"})
                 o[p]["value"]["/PieceInfo"]["/Illustrator"] = o["obj:5 0 R"]["value"];
         },
         {}},
        {"another key in the data dictionary",
         [](json& o) { o["obj:5 0 R"]["value"]["/Other"] = 1; },
         {}},
        {"an unknown private key", [](json& o) { o["obj:6 0 R"]["value"]["/Other"] = 1; }, {}},
        {"no data key", [](json& o) { o["obj:6 0 R"]["value"].erase("/AIPDFPrivateData1"); }, {}},
        {"data not a stream",
         [](json& o) { o["obj:6 0 R"]["value"]["/AIPDFPrivateData1"] = "1 0 R"; },
         {}},
        {"data missing",
         [](json& o) { o["obj:6 0 R"]["value"]["/AIPDFPrivateData1"] = "77 0 R"; },
         {}},
        {"also named elsewhere", [](json& o) { o["obj:1 0 R"]["value"]["/Keep"] = "5 0 R"; }, {}},
        {"also on a page that fails",
         [](json& o) {
             // The extra object has the shape of a page but another /Type. Its reference to 5 0 R
             // is enough to keep the data, although both real pages qualify.
             o["obj:10 0 R"] = page({{"/Illustrator", "5 0 R"}});
             o["obj:10 0 R"]["value"]["/Type"] = "/Template";
         },
         {}},
        {"two data dictionaries",
         [](json& o) {
             // The pages now have a data dictionary each, but both name private dictionary 6 0 R,
             // so both have to be rewritten to cut it off.
             o["obj:11 0 R"] = o["obj:5 0 R"];
             o["obj:4 0 R"]["value"]["/PieceInfo"]["/Illustrator"] = "11 0 R";
         },
         {"11 0 R", "5 0 R"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto objects = illustratorDocument();
        c.change(objects);
        auto sharing = PDFSemanticGraph(objects, "1.7").illustratorSharingCopy();
        std::vector<std::string> stripped;
        // Element 0 of the qpdf array is the header and element 1 maps objects to their new
        // values. Without a sharing copy, an empty object makes the loop below do nothing.
        auto update = sharing ? json::parse(sharing->update)["qpdf"][1] : json::object();
        // The JSON library keeps keys in string order, so 11 0 R comes before 5 0 R in the
        // expected list. Dropping the four characters of "obj:" leaves the plain reference.
        for (const auto& [key, value] : update.items())
            stripped.push_back(key.substr(4));
        EXPECT_EQ(stripped, c.stripped);
    }
}

}  // namespace
}  // namespace veltrin
