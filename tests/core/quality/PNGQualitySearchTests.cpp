/*
 * Runs the PNG search against a fake tool that logs each candidate, fixing the order in which
 * posterize steps and palette sizes are tried and which visit wins. The two ladders are
 * interleaved at first and then refined separately, with the palette ladder depending on what
 * palette 256 reported. Further tests cover the ranking of visits, the arguments given to the
 * palette tool and the plan derived from an alpha plane.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "VeltrinCore/quality/PNGQualitySearch.h"

namespace veltrin {
namespace {

namespace png = PNGQualitySearch;
using png::Candidate;

// Distances that grow and sizes that shrink as candidates get coarser.
struct FakeTool {
    double posterizeFactor = 0.3;
    std::optional<double> paletteDistance;  // every palette at this distance, when set
    // With 150 colours in use, palette 192 could not reduce anything, so the search goes straight
    // to 128.
    std::optional<int> colours;             // what palette 256 reports
    std::vector<std::string> calls = {};

    // By default posterize 6 has distance 1.8 and 16,666 bytes, while palette 128 has distance 1.6
    // and 12,800 bytes.
    std::optional<png::Visit> operator()(const Candidate& c) {
        calls.push_back(c.description());
        if (c.kind == Candidate::Kind::posterize)
            return png::Visit{c, 100'000 / c.value, posterizeFactor * c.value, std::nullopt};
        double distance = paletteDistance.value_or(0.8 * 256 / c.value);
        return png::Visit{c, 100 * c.value, distance, c.value == 256 ? colours : std::nullopt};
    }
};

std::vector<std::string> descriptions(const std::vector<png::Visit>& visits) {
    std::vector<std::string> result;
    for (const auto& visit : visits)
        result.push_back(visit.candidate.description());
    return result;
}

// In the first case posterize 5 and 6 pass and 7 fails at 2.1, yet the coarser 14, 10 and 8 are
// still tried. Palettes 192 and 128 pass, 96 fails at about 2.13, and palette 128 wins on bytes.
// In the last case palette 256 fails at 3.0, so no smaller palette is tried, and posterize 16 is
// the coarsest step to pass, at 1.6.
TEST(PNGQualitySearch, WalksBothLaddersInOrder) {
    struct Case {
        const char* name;
        FakeTool tool;
        std::vector<std::string> visits;
        std::string chosen;
    } cases[] = {
        {"both ladders",
         {},
         {"posterize 5", "palette 256", "posterize 12", "posterize 7", "posterize 6",
          "posterize 14", "posterize 10", "posterize 8", "palette 192", "palette 96", "palette 128",
          "palette 64"},
         "palette 128"},
        {"palette 256 used 150 colours",
         {0.3, std::nullopt, 150},
         {"posterize 5", "palette 256", "posterize 12", "posterize 7", "posterize 6",
          "posterize 14", "posterize 10", "posterize 8", "palette 128", "palette 96", "palette 64"},
         "palette 128"},
        {"palettes too far",
         {0.1, 3.0, std::nullopt},
         {"posterize 5", "palette 256", "posterize 12", "posterize 20", "posterize 14",
          "posterize 16", "posterize 24"},
         "posterize 16"},
    };
    // Not const, because each call appends to the tool's own log; the lambda holds it by reference
    // so the log can be read afterwards.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = png::run([&](const Candidate& candidate) { return c.tool(candidate); });
        EXPECT_EQ(descriptions(outcome.visited), c.visits);
        EXPECT_EQ(c.tool.calls, c.visits);
        ASSERT_TRUE(outcome.chosen);
        EXPECT_EQ(outcome.chosen->candidate.description(), c.chosen);
        EXPECT_TRUE(outcome.completed);
    }
}

// Posterize 5 passes at 1.5 and palette 256 is declined: the visit made so far is still chosen,
// with completed false. A thrown error instead reaches the caller.
TEST(PNGQualitySearch, ADeclinedProbeEndsTheSearch) {
    std::vector<std::string> calls = {};
    auto outcome = png::run([&](const Candidate& c) -> std::optional<png::Visit> {
        calls.push_back(c.description());
        if (calls.size() > 1)
            return std::nullopt;
        return png::Visit{c, 1000, 1.5, std::nullopt};
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"posterize 5", "palette 256"}));
    EXPECT_EQ(outcome.visited.size(), 1u);
    EXPECT_EQ(outcome.chosen->candidate, Candidate::posterize(5));
    EXPECT_FALSE(outcome.completed);

    EXPECT_THROW(png::run([](const Candidate&) -> std::optional<png::Visit> {
                     throw std::runtime_error("palette tool failed");
                 }),
                 std::runtime_error);
}

// Palette 256 is by far the smallest at 10 bytes, but without a distance it can neither win nor
// lead on to smaller palettes, which leaves posterize 6.
TEST(PNGQualitySearch, AnUnjudgedPaletteOpensNoSmallerPalette) {
    std::vector<std::string> calls = {};
    auto outcome = png::run([&](const Candidate& c) -> std::optional<png::Visit> {
        calls.push_back(c.description());
        if (c.kind == Candidate::Kind::palette)
            return png::Visit{c, 10, std::nullopt, 256};
        return png::Visit{c, 100'000 / c.value, 0.3 * c.value, std::nullopt};
    });
    for (const auto& call : calls)
        EXPECT_TRUE(call == "palette 256" || call.starts_with("posterize")) << call;
    EXPECT_EQ(outcome.chosen->candidate, Candidate::posterize(6));
}

// a, b and c tie at 500 bytes; 0.9 beats a's 1.2, and b comes before c in the list. The two
// smaller visits are excluded, one for exceeding 1.8 by 0.01, the other for having no distance.
TEST(PNGQualitySearch, LightestPrefersFewerBytesThenSmallerDistanceThenEarlier) {
    png::Visit a{Candidate::palette(256), 500, 1.2, std::nullopt};
    png::Visit b{Candidate::posterize(5), 500, 0.9, std::nullopt};
    png::Visit c{Candidate::posterize(6), 500, 0.9, std::nullopt};
    png::Visit far{Candidate::posterize(32), 10, 1.81, std::nullopt};
    png::Visit unjudged{Candidate::posterize(24), 5, std::nullopt, std::nullopt};
    EXPECT_EQ(png::lightest({a, b, c, far, unjudged}, 1.8), b);
    EXPECT_EQ(png::lightest({far, unjudged}, 1.8), std::nullopt);
    EXPECT_EQ(png::firstProbeSeconds(2), 8);
}

// A palette passes its bare colour count, while posterize puts its own word before the step.
TEST(PNGQualitySearch, CandidatesNameTheirPaletteToolArguments) {
    EXPECT_EQ(Candidate::palette(64).helperArguments(), (std::vector<std::string>{"64"}));
    EXPECT_EQ(Candidate::posterize(12).helperArguments(),
              (std::vector<std::string>{"posterize", "12"}));
    EXPECT_EQ(Candidate::posterize(5).description(), "posterize 5");
    // Every rung lies within what the palette tool accepts.
    for (int colours : png::paletteLadder)
        EXPECT_TRUE(colours >= 2 && colours <= 256) << colours;
    for (int step : png::posterizeLadder)
        EXPECT_TRUE(step >= 2 && step <= 64) << step;
}

// A second alpha level costs one of the 256 entries, leaving 255 for colours. A missing plane
// counts as opaque, but an empty one does not, so it refuses quantization even though it reports a
// single level.
TEST(PalettePlan, CountsAlphaLevels) {
    const std::uint8_t opaque[] = {255, 255};
    const std::uint8_t mixed[] = {0, 255, 0};
    struct Case {
        const char* name;
        std::optional<std::span<const std::uint8_t>> alpha;
        PalettePlan plan;
        int colourEntries;
    } cases[] = {
        {"no alpha plane", std::nullopt, {256, 1, true}, 256},
        {"fully opaque", opaque, {256, 1, true}, 256},
        {"two levels", mixed, {256, 2, false}, 255},
        {"empty plane", std::span<const std::uint8_t>(), {256, 1, false}, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = PalettePlan::fromAlpha(c.alpha);
        EXPECT_EQ(plan, c.plan);
        EXPECT_EQ(plan.colourEntries(), c.colourEntries);
        EXPECT_EQ(plan.admitsQuantization(), c.plan.opaque);
    }
}

}  // namespace
}  // namespace veltrin
