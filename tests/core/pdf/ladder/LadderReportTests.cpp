/*
 * Checks the bookkeeping around a search for the lowest quality at which each image still passes.
 * Items are built by hand with their search already under way. The tests then look at which files
 * are no longer needed, which drawings overlap, what the report rows say and which update is
 * written for qpdf.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/pdf/ladder/LadderReport.h"

namespace veltrin {
namespace {

using PDFImageRules::Verdict;

LadderItem item(const std::string& reference, std::vector<PDFImagePlacements::Placement> drawn) {
    LadderItem item;
    item.candidate.reference = reference;
    item.candidate.width = 64;
    item.candidate.height = 48;
    item.candidate.components = 3;
    item.candidate.storedBytes = 9000;
    item.candidate.dictionary = {{"/Filter", "/DCTDecode"}, {"/Length", 9000}};
    item.placements = std::move(drawn);
    item.source = "/s/ladder-source-0.jpg";
    item.pixels = "/s/ladder-pixels-0.pnm";
    item.beat = 8000;
    // Five rungs, numbered 0 to 4, matching the five qualities of the ladder used for the rows.
    item.search = PDFImageRules::RungSearch(5);
    return item;
}

LadderEncoded encoded(std::int64_t rung) {
    return {"/s/q" + std::to_string(rung) + ".jpg", 100 * rung, "ab"};
}

// An item whose search chose rung 2 after probing 4, 1 and 2, with rungs 1 to 4 encoded.
LadderItem chosenAtTwo() {
    auto searched = item("5 0 R", {{0, {0, 0, 10, 10}, 72, 72}});
    // `record` takes no rung: a verdict belongs to the rung the search is at, so the order of
    // these calls matters. A pass at 4 leads down to 1, the failure there leads up to 2, and the
    // pass at 2 ends the search without trying 3.
    searched.search.record(Verdict::passes);  // 4
    searched.search.record(Verdict::fails);   // 1
    searched.search.record(Verdict::passes);  // 2
    for (std::int64_t rung = 1; rung <= 4; ++rung)
        searched.encoded[rung] = encoded(rung);
    searched.judged[2] = {90.5, 1.25, 4, "p0 150dpi x0 y0 8x8 ba 1.25 s2 90.5", {"p0 150dpi 8x8"}};
    return searched;
}

TEST(LadderReport, TidyKeepsOnlyTheChosenRungAndASourceStillSearched) {
    auto decided = chosenAtTwo();
    // The lists below depend on the search being finished, so that is asserted first.
    ASSERT_EQ(decided.search.chosen(), 2);
    ASSERT_FALSE(decided.search.next());
    EXPECT_EQ(LadderReport::tidy(decided),
              (std::vector<std::filesystem::path>{"/s/q1.jpg", "/s/q3.jpg", "/s/q4.jpg",
                                                  decided.source, decided.pixels}));
    EXPECT_EQ(decided.encoded.size(), 1U);

    auto going = item("6 0 R", {});
    going.encoded[4] = encoded(4);
    // The search goes on after this verdict. The encoding of rung 4 and the pixels can go, but the
    // source stays because further rungs are still encoded from it.
    going.search.record(Verdict::tooLarge);
    EXPECT_EQ(LadderReport::tidy(going),
              (std::vector<std::filesystem::path>{"/s/q4.jpg", going.pixels}));
    going.unusable = true;
    // Once the item is unusable its source goes too. The encoding is not listed again, as the
    // first call removed it from the item, whereas the pixels are.
    EXPECT_EQ(LadderReport::tidy(going),
              (std::vector<std::filesystem::path>{going.source, going.pixels}));
}

TEST(LadderReport, OverlapNeedsPositiveAreaOnOnePageWithAnotherItem) {
    // `edge` only touches the border at x = 10, and `elsewhere` has the same box on another page.
    // `inside` shares the one-point square from 9 to 10. An item that finds itself in the list
    // does not count.
    const auto a = item("5 0 R", {{0, {0, 0, 10, 10}, 72, 72}});
    const auto edge = item("6 0 R", {{0, {10, 0, 20, 10}, 72, 72}});
    const auto elsewhere = item("7 0 R", {{1, {0, 0, 10, 10}, 72, 72}});
    const auto inside = item("8 0 R", {{0, {9, 9, 20, 20}, 72, 72}});
    EXPECT_FALSE(LadderReport::overlaps(a, {&a, &edge, &elsewhere}));
    EXPECT_TRUE(LadderReport::overlaps(a, {&a, &inside}));
    EXPECT_TRUE(LadderReport::overlaps(inside, {&a}));
}

TEST(LadderReport, RowsSayWhatWasProbedChosenAndJudged) {
    auto replaced = chosenAtTwo();
    // A final judgement supplies the crops of the row, here 9x9; without one they come from the
    // judgement of the chosen rung, 8x8.
    replaced.final = LadderJudged{88.0, 1.5, 2, "", {"p0 150dpi 9x9"}};
    auto kept = chosenAtTwo();
    kept.note = "could not be judged";
    const std::vector<std::int64_t> ladder{30, 40, 50, 60, 70};
    // The second list names the items that were replaced. `kept` has a chosen rung as well, but
    // being absent from that list its row shows neither quality nor probe.
    const auto rows = LadderReport::rows({&replaced, &kept}, {&replaced}, ladder);
    // Rungs are reported as qualities from the ladder: 4, 1 and 2 become 70, 40 and 50. The chosen
    // rung 2 gives quality 50 and 100 × 2 = 200 bytes.
    EXPECT_EQ(
        rows[0],
        (nlohmann::json{
            {"ref", "5 0 R"},
            {"w", 64},
            {"h", 48},
            {"components", 3},
            {"stored", 9000},
            {"sampling", "444"},
            {"beat", 8000},
            {"drawings", {{{"page", 0}, {"bbox", {0, 0, 10, 10}}, {"dpiX", 72}, {"dpiY", 72}}}},
            {"probes", {70, 40, 50}},
            {"q", 50},
            {"bytes", 200},
            {"probe",
             {{"ssimulacra2", 90.5},
              {"butteraugli", 1.25},
              {"tiles", 4},
              {"worst", "p0 150dpi x0 y0 8x8 ba 1.25 s2 90.5"}}},
            {"crops", {"p0 150dpi 9x9"}},
            {"final",
             {{"ssimulacra2", 88.0}, {"butteraugli", 1.5}, {"tiles", 2}, {"worst", ""}}}}));
    EXPECT_FALSE(rows[1].contains("q"));
    EXPECT_FALSE(rows[1].contains("probe"));
    EXPECT_EQ(rows[1]["crops"], nlohmann::json{"p0 150dpi 8x8"});
    EXPECT_EQ(rows[1]["note"], "could not be judged");
}

TEST(LadderReport, TheUpdateReplacesEachStreamWithItsLastEncoding) {
    const auto a = item("5 0 R", {});
    // The same item is passed twice. The update holds one entry per object, so the later file
    // q2.jpg takes the place of q1.jpg.
    const auto document =
        nlohmann::json::parse(LadderReport::updateDocument({{&a, encoded(1)}, {&a, encoded(2)}}));
    EXPECT_EQ(document, (nlohmann::json{{"qpdf",
                                         {{{"jsonversion", 2}},
                                          {{"obj:5 0 R",
                                            {{"stream",
                                              {{"dict", a.candidate.replacementDictionary()},
                                               {"datafile", "/s/q2.jpg"}}}}}}}}}));
}

}  // namespace
}  // namespace veltrin
