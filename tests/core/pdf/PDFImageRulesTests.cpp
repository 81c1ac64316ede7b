/*
 * Checks the rules for re-encoding PDF images and the search for a quality rung. Rules go through
 * two gates: decode throws when the JSON has a missing or wrongly typed member, and isUsable then
 * judges the ranges. usableRules is the valid base that the cases alter, and usableAfter folds
 * both gates into one optional result. The loading test writes such rules to two folders to show
 * which file wins, and the RungSearch test drives the search with scripted verdicts in place of
 * real measurements.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/pdf/PDFImageRules.h"
#include "VeltrinCore/pdf/RungSearch.h"
#include "VeltrinPlatform/files/FileContents.h"

namespace veltrin {
namespace {

using nlohmann::json;
using PDFImageRules::RungSearch;
using PDFImageRules::Verdict;

// Must stay usable as it stands, since each case changes one member and blames the outcome on it.
// The floor of 85 is already the lowest value accepted; 84.9 is refused.
json usableRules() {
    return {{"schema", 1},
            {"ladder", {50, 60, 70, 80, 90}},
            {"ssimulacra2Floor", 85},
            {"butteraugliMax", 1.5},
            {"renderDPIs", {150}},
            {"cropPadding", 8},
            {"minSide", 64},
            {"maxPixels", 40'000'000},
            {"minAreaPoints", 36.0},
            {"minStoredBytes", 20000},
            {"maxPlacementsJudged", 3},
            {"provenance", {{"ladder", "measured"}}}};
}

// Three outcomes: true and false come from isUsable, and nullopt means that decode threw. Only
// DecodingError is caught, so another kind of exception fails the test.
std::optional<bool> usableAfter(const std::function<void(json&)>& change) {
    auto text = usableRules();
    change(text);
    try {
        // Passing text rather than the json object puts the parsing of numbers under test as well.
        return PDFImageRules::decode(text.dump()).isUsable();
    } catch (const DecodingError&) {
        return std::nullopt;  // does not decode
    }
}

// The expected value tells which gate refuses a change. A wrong type, a fraction where an integer
// belongs, a missing member or 18,000,000,000,000,000,000, which is above the signed 64-bit
// maximum, does not decode. A value of the right type but out of range, such as schema 2 or a
// distance of 2.01, decodes and is unusable. Unknown keys are ignored.
TEST(PDFImageRules, DecodesStrictlyAndChecksEveryRange) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::optional<bool> usable;
    } cases[] = {
        {"as shipped", [](json&) {}, true},
        {"one rung", [](json& r) { r["ladder"] = {1}; }, true},
        {"lowest and highest rungs",
         [](json& r) {
             // Both ends of the range 1 to 100 are allowed.
             r["ladder"] = {1, 100};
         },
         true},
        {"repeated rung",
         [](json& r) {
             // Both rungs are in range; the repetition alone makes the ladder unusable.
             r["ladder"] = {60, 60};
         },
         false},
        {"rung 0",
         [](json& r) {
             r["ladder"] = {0, 50};
         },
         false},
        {"rung 101",
         [](json& r) {
             // One rung out of range spoils the ladder, although 50 is valid.
             r["ladder"] = {50, 101};
         },
         false},
        {"no rungs", [](json& r) { r["ladder"] = json::array(); }, false},
        {"floor 84.9", [](json& r) { r["ssimulacra2Floor"] = 84.9; }, false},
        {"floor 100", [](json& r) { r["ssimulacra2Floor"] = 100; }, true},
        {"floor 100.1", [](json& r) { r["ssimulacra2Floor"] = 100.1; }, false},
        {"distance 0", [](json& r) { r["butteraugliMax"] = 0; }, false},
        {"distance 2", [](json& r) { r["butteraugliMax"] = 2; }, true},
        {"distance 2.01", [](json& r) { r["butteraugliMax"] = 2.01; }, false},
        {"resolutions in any order",
         [](json& r) {
             // Unlike the repeated rungs above, order is no matter here. 36 and 600 are the
             // outermost values allowed; 35 and 601 are refused below.
             r["renderDPIs"] = {600, 36};
         },
         true},
        {"resolution 35", [](json& r) { r["renderDPIs"] = {35}; }, false},
        {"resolution 601", [](json& r) { r["renderDPIs"] = {601}; }, false},
        {"no resolution", [](json& r) { r["renderDPIs"] = json::array(); }, false},
        {"negative padding", [](json& r) { r["cropPadding"] = -1; }, false},
        {"negative stored bytes", [](json& r) { r["minStoredBytes"] = -1; }, false},
        {"no placements", [](json& r) { r["maxPlacementsJudged"] = 0; }, false},
        {"area 0", [](json& r) { r["minAreaPoints"] = 0; }, false},
        {"schema 2", [](json& r) { r["schema"] = 2; }, false},
        {"lossy copy allowed", [](json& r) { r["pdfKitLossyCopy"] = true; }, true},
        {"unknown key", [](json& r) { r["later"] = 1; }, true},
        {"no provenance", [](json& r) { r.erase("provenance"); }, std::nullopt},
        {"no minSide", [](json& r) { r.erase("minSide"); }, std::nullopt},
        {"a fractional side", [](json& r) { r["minSide"] = 64.5; }, std::nullopt},
        {"a fractional rung", [](json& r) { r["ladder"] = {50.5}; }, std::nullopt},
        {"a side beyond 64 bits", [](json& r) { r["maxPixels"] = 18'000'000'000'000'000'000u; },
         std::nullopt},
        {"a floor as text", [](json& r) { r["ssimulacra2Floor"] = "85"; }, std::nullopt},
        {"lossy copy as a number", [](json& r) { r["pdfKitLossyCopy"] = 1; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(usableAfter(c.change), c.usable);
    }
    // An absent member stays nullopt and is not turned into false.
    EXPECT_EQ(PDFImageRules::decode(usableRules().dump()).pdfKitLossyCopy, std::nullopt);
}

// Resources is looked for next to the folder that holds the program, and the program's own folder
// comes second. The two files differ in cropPadding, 3 or 8, which shows which one was loaded.
TEST(PDFImageRules, LoadsTheFirstUsableFileFromResourcesThenBesideTheProgram) {
    testing::TemporaryFolder root;
    auto helpers = root / "Helpers";
    std::filesystem::create_directories(helpers);
    std::filesystem::create_directories(root / "Resources");
    // This file is never created; load only needs its path to find the folders.
    auto executable = helpers / "VeltrinWorker";
    EXPECT_EQ(PDFImageRules::load(executable, contentsOf), std::nullopt);

    auto beside = usableRules();
    beside["cropPadding"] = 3;
    testing::writeFile(helpers / "pdf-image-rules.json", beside.dump());
    auto unusable = usableRules();
    // The file in Resources decodes but is unusable, so load must go on to the one beside the
    // program instead of stopping at the first file found.
    unusable["ladder"] = {60, 60};
    testing::writeFile(root / "Resources" / "pdf-image-rules.json", unusable.dump());
    EXPECT_EQ(PDFImageRules::load(executable, contentsOf)->cropPadding, 3);

    testing::writeFile(root / "Resources" / "pdf-image-rules.json", usableRules().dump());
    EXPECT_EQ(PDFImageRules::load(executable, contentsOf)->cropPadding, 8);
}

// The search starts at the top rung and steps down by one while the result is too large. After the
// first pass it bisects the rungs below: with 4 passed, the range 0 to 3 gives 1; when 1 fails, 2
// to 3 gives 2; when 2 passes, nothing lower is open and 2 is chosen. A failure before any pass
// ends the search with no choice. During bisection, too large counts like a failure.
TEST(RungSearch, WalksDownThenBisects) {
    struct Case {
        const char* name;
        std::int64_t rungs;
        std::vector<Verdict> verdicts;
        std::vector<std::int64_t> probes;
        // An index into the ladder, not a quality, so 0 is a valid choice and differs from
        // nullopt. A stopped search keeps the best pass so far.
        std::optional<std::int64_t> chosen;
    } cases[] = {
        {"pass, fail, pass", 5, {Verdict::passes, Verdict::fails, Verdict::passes}, {4, 1, 2}, 2},
        {"too large twice",
         5,
         {Verdict::tooLarge, Verdict::tooLarge, Verdict::passes, Verdict::fails, Verdict::passes},
         {4, 3, 2, 0, 1},
         1},
        {"top rung fails", 5, {Verdict::fails}, {4}, std::nullopt},
        {"too large then fails", 5, {Verdict::tooLarge, Verdict::fails}, {4, 3}, std::nullopt},
        {"one rung passes", 1, {Verdict::passes}, {0}, 0},
        {"one rung fails", 1, {Verdict::fails}, {0}, std::nullopt},
        {"one rung too large", 1, {Verdict::tooLarge}, {0}, std::nullopt},
        {"gated, then too large",
         5,
         {Verdict::passes, Verdict::tooLarge, Verdict::passes},
         {4, 1, 2},
         2},
        {"stopped after a pass", 5, {Verdict::passes, Verdict::stopped}, {4, 1}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RungSearch search(c.rungs);
        for (auto verdict : c.verdicts) {
            // A verdict belongs to the rung that next gives, so there must be one before each
            // record.
            ASSERT_TRUE(search.next());
            search.record(verdict);
        }
        EXPECT_EQ(search.next(), std::nullopt);
        EXPECT_EQ(search.probes(), c.probes);
        EXPECT_EQ(search.chosen(), c.chosen);
        // Verdicts recorded after the end are ignored and add no probe.
        search.record(Verdict::passes);
        search.record(Verdict::fails);
        EXPECT_EQ(search.probes(), c.probes);
    }
}

}  // namespace
}  // namespace veltrin
