/*
 * Checks the steps around qpdf's JSON output: finding content streams, grouping streams and images
 * into batches bounded by count and bytes, building the extraction arguments, and reading back
 * which data file belongs to which object. The inputs are small hand-built JSON objects in qpdf's
 * layout, so qpdf itself never runs.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/pdf/ladder/LadderStreams.h"

namespace veltrin {
namespace {

using LadderStreams::ContentStream;
using nlohmann::json;

json stream(json dictionary) {
    return {{"stream", {{"dict", std::move(dictionary)}}}};
}

// Page contents may be one reference, an array, or a reference to an object that holds an array,
// as with "10 0 R". Entries that lead to no stream, such as the number 5 or "15 0 R", are passed
// over, and so is the page "9 0 R", which has no object.
TEST(LadderStreams, ReadsPageContentsAndFormsWhoseFiltersQpdfUndoes) {
    json objects{{"obj:1 0 R", {{"value", {{"/Contents", "10 0 R"}}}}},
                 {"obj:2 0 R", {{"value", {{"/Contents", {"12 0 R", "13 0 R", 5}}}}}},
                 {"obj:3 0 R", {{"value", {{"/Contents", "14 0 R"}}}}},
                 {"obj:10 0 R", {{"value", {"11 0 R", "15 0 R"}}}},
                 {"obj:11 0 R", stream({{"/Length", 20}})},
                 {"obj:12 0 R", stream({{"/Length", 30}, {"/Filter", {"/A85", "/FlateDecode"}}})},
                 {"obj:13 0 R", stream({{"/Length", 40}, {"/Filter", "/DCTDecode"}})},
                 {"obj:14 0 R", stream({{"/Filter", "/FlateDecode"}})},
                 {"obj:15 0 R", {{"value", 3}}},
                 {"obj:20 0 R", stream({{"/Subtype", "/Form"}, {"/Length", 7}})},
                 {"obj:21 0 R", stream({{"/Subtype", "/Image"}, {"/Length", 9}})},
                 {"trailer", {{"value", {{"/Root", "1 0 R"}}}}}};
    const auto streams =
        LadderStreams::contentStreams(objects, {"1 0 R", "2 0 R", "3 0 R", "9 0 R"});
    // "13 0 R" drops out for its /DCTDecode filter and "21 0 R" for being an image. "14 0 R" stays
    // with 0 bytes because it states no length, and the form "20 0 R" is found though no page
    // names it.
    EXPECT_EQ(streams, (std::vector<ContentStream>{
                           {"11 0 R", 20}, {"12 0 R", 30}, {"14 0 R", 0}, {"20 0 R", 7}}));
}

TEST(LadderStreams, BatchesContentByCountAndBytes) {
    std::vector<ContentStream> many;
    // At 10 bytes each the streams weigh next to nothing, so the split after 400 comes from the
    // count alone.
    for (int n = 0; n < 401; ++n)
        many.push_back({std::to_string(n + 1) + " 0 R", 10});
    const auto batches = LadderStreams::contentBatches(many);
    ASSERT_EQ(batches.size(), 2U);
    EXPECT_EQ(batches[0].size(), 400U);
    EXPECT_EQ(batches[1], std::vector<std::string>{"401 0 R"});

    // The stream of 16,000,001 bytes is left out altogether and does not end the batch around it:
    // 1 and 3 still share one of 30,000,000. Adding 4 would make 33,000,000, so it opens the next.
    const auto heavy = LadderStreams::contentBatches({{"1 0 R", 15'000'000},
                                                      {"2 0 R", 16'000'001},
                                                      {"3 0 R", 15'000'000},
                                                      {"4 0 R", 3'000'000},
                                                      {"5 0 R", 1}});
    EXPECT_EQ(heavy,
              (std::vector<std::vector<std::string>>{{"1 0 R", "3 0 R"}, {"4 0 R", "5 0 R"}}));
}

TEST(LadderStreams, StagesImagesInBatchesOfTwoHundredAndFortyEightMegabytes) {
    const auto counted = LadderStreams::stagingBatches(std::vector<std::int64_t>(201, 5));
    ASSERT_EQ(counted.size(), 2U);
    EXPECT_EQ(counted[0].size(), 200U);
    EXPECT_EQ(counted[1], std::vector<std::size_t>{200});
    // Batches hold indices into the input, not sizes. The 60,000,000 image exceeds the limit but
    // still gets a batch of its own; 30,000,000 + 18,000,000 fills the next to exactly 48,000,000,
    // so the last single byte moves on.
    const auto heavy = LadderStreams::stagingBatches({60'000'000, 30'000'000, 18'000'000, 1});
    EXPECT_EQ(heavy, (std::vector<std::vector<std::size_t>>{{0}, {1, 2}, {3}}));
}

TEST(LadderStreams, FindsTheDataFilesQpdfNamed) {
    const json written{
        {"qpdf",
         {{{"jsonversion", 2}},
          {{"obj:4 0 R", {{"stream", {{"dict", json::object()}, {"datafile", "/s/x-4"}}}}},
           {"obj:5 0 R", {{"stream", {{"dict", json::object()}}}}}}}}};
    // An object without a data file and one missing from the output are both absent from the map,
    // not mapped to an empty path.
    EXPECT_EQ(LadderStreams::dataFiles(written, {"4 0 R", "5 0 R", "6 0 R"}),
              (std::map<std::string, std::string>{{"4 0 R", "/s/x-4"}}));
    // Output of the wrong shape gives an empty map instead of an exception.
    for (const auto& bad : {json::array(), json{{"qpdf", 3}}, json{{"qpdf", json::array()}},
                            json{{"qpdf", {1, 2}}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_TRUE(LadderStreams::dataFiles(bad, {"4 0 R"}).empty());
    }
    // A reference such as "12 3 R" becomes "12,3", object then generation, and the input path
    // closes the list.
    EXPECT_EQ(LadderStreams::extractArguments({"4 0 R", "12 3 R"}, "none", "/s/p", "/s/in.pdf"),
              (std::vector<std::string>{"--json=2", "--json-key=qpdf", "--json-stream-data=file",
                                        "--decode-level=none", "--json-stream-prefix=/s/p",
                                        "--json-object=4,0", "--json-object=12,3", "/s/in.pdf"}));
}

}  // namespace
}  // namespace veltrin
