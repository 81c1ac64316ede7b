/*
 * Checks how image candidates are sorted into those worth searching and those set aside with a
 * reason, and how a scan is summed up as JSON. The selection test feeds placements, drawing sites,
 * use counts and rules to one select call, then reads both result lists. Both lists run from most
 * stored bytes to fewest, whatever the input order.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/pdf/ladder/LadderSelection.h"

namespace veltrin {
namespace {

using PDFImagePlacements::Placement;

// The 1000 here is the byte floor the selection test meets: its 999-byte candidate is set aside as
// "under 1000 bytes".
PDFImageRules::Rules rules() {
    return {1, {40, 60, 80}, 85, 1.5, {150}, 8, 64, 40'000'000, 36, 1000, 2, true, {}};
}

PDFImageCandidate candidate(const std::string& reference, std::int64_t stored) {
    PDFImageCandidate image;
    image.reference = reference;
    image.width = 100;
    image.height = 80;
    image.components = 3;
    image.storedBytes = stored;
    image.filters = {"/DCTDecode"};
    return image;
}

// The drawing is a square at the page origin with the same dpi both ways, so a case differs only
// in page, size and resolution.
Placement drawing(int page, double side, double dpi) {
    return {page, {0, 0, side, side}, dpi, dpi};
}

TEST(LadderSelection, SearchesTheLargestFirstAndSetsTheRestAsideWithTheirReason) {
    PDFImagePlacements::Result walk;
    walk.placements = {
        {"5 0 R", {drawing(0, 200, 72)}},
        {"6 0 R", {drawing(0, 200, 72)}},
        {"7 0 R", {drawing(0, 200, 72)}},
        {"8 0 R", {drawing(0, 10, 720)}},
        {"9 0 R", {drawing(0, 200, 72)}},
        {"10 0 R", {}},
        {"11 0 R",
         {drawing(1, 10, 900), drawing(0, 300, 50), drawing(1, 90, 40), drawing(0, 100, 60)}}};
    // "7 0 R" has one drawing site here but a count of 2 below, so one use has no drawing to judge
    // and the image must be left alone.
    walk.sites = {{"5 0 R", 1}, {"6 0 R", 1}, {"7 0 R", 1},
                  {"8 0 R", 1}, {"9 0 R", 1}, {"11 0 R", 1}};
    const std::map<std::string, int> counts{{"5 0 R", 1}, {"6 0 R", 1}, {"7 0 R", 2},
                                            {"8 0 R", 1}, {"9 0 R", 1}, {"11 0 R", 1}};
    const auto selection = LadderSelection::select(
        {candidate("6 0 R", 5000), candidate("5 0 R", 5000), candidate("7 0 R", 9000),
         candidate("8 0 R", 8000), candidate("9 0 R", 999), candidate("10 0 R", 7000),
         candidate("4 0 R", 6000), candidate("11 0 R", 4000)},
        walk, counts, rules(), "/s");
    std::vector<std::pair<std::string, std::string>> excluded;
    for (const auto& set : selection.excluded)
        excluded.emplace_back(set.candidate.reference, set.reason);
    // "10 0 R" has an empty placement list and "4 0 R" has no entry at all; both count as
    // unplaced.
    EXPECT_EQ(excluded, (std::vector<std::pair<std::string, std::string>>{
                            {"7 0 R", "also used where no drawing is judged"},
                            {"8 0 R", "drawn too small to judge"},
                            {"10 0 R", "unplaced"},
                            {"4 0 R", "unplaced"},
                            {"9 0 R", "under 1000 bytes"}}));
    ASSERT_EQ(selection.items.size(), 3U);
    const auto& equalFirst = selection.items[0];
    EXPECT_EQ(equalFirst.candidate.reference, "5 0 R");
    // File numbers come from the place among all candidates sorted by size, excluded ones
    // included: 7, 8, 10 and 4 take 0 to 3, so "5 0 R" gets 4 and "6 0 R" gets 5. On equal bytes
    // "5 0 R" goes first although it was passed second.
    EXPECT_EQ(equalFirst.source, "/s/ladder-source-4.jpg");
    EXPECT_EQ(selection.items[1].pixels, "/s/ladder-pixels-5.pnm");
    EXPECT_EQ(equalFirst.beat, 5000);
    EXPECT_EQ(equalFirst.sampling, "444");
    EXPECT_EQ(equalFirst.search.next(), 2);
    EXPECT_FALSE(equalFirst.note);
    const auto& thumbnailed = selection.items[2];
    // Of the drawings at 900, 50, 40 and 60 dpi, the two with the lowest dpi are kept, lowest
    // first, and the note tells how many were passed over.
    EXPECT_EQ(thumbnailed.placements,
              (std::vector<Placement>{drawing(1, 90, 40), drawing(0, 300, 50)}));
    EXPECT_EQ(thumbnailed.note, "judged 2 of 4 drawings");
}

TEST(LadderSelection, ReportsTheScan) {
    PDFImageCandidates::Scan scan;
    scan.candidates = {candidate("5 0 R", 10)};
    scan.skipped = {{"a mask", {2, 300}}, {"too small", {1, 40}}};
    // The image total is the candidates plus the skipped images: 1 + 2 + 1 = 4.
    EXPECT_EQ(LadderSelection::scanReport(scan),
              (nlohmann::json{{"images", 4},
                              {"candidates", 1},
                              {"skipped",
                               {{"a mask", {{"images", 2}, {"bytes", 300}}},
                                {"too small", {{"images", 1}, {"bytes", 40}}}}}}));
}

}  // namespace
}  // namespace veltrin
