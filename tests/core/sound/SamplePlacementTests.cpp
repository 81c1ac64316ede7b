/*
 * Checks how pieces of sound are fitted into the picture's length. Each step gives the silence to
 * put before a piece, the samples to drop from its front and the samples to keep. The pieces must
 * go through one placement in order, since each is measured against the end of those before it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "VeltrinCore/sound/SamplePlacement.h"

namespace veltrin {
namespace {

using Step = SamplePlacement::Step;

// Pieces of 100 samples, each by the time its first sample plays (nothing: no time).
std::vector<Step> placed(const SamplePlacement::Settings& settings,
                         const std::vector<std::optional<std::int64_t>>& starts,
                         std::optional<std::int64_t>& start) {
    SamplePlacement placement(settings);
    std::vector<Step> steps;
    for (auto time : starts)
        steps.push_back(placement.place(time, 100));
    // Read after the pieces, because their times decide it; it stays empty when no sample falls
    // inside the window.
    start = placement.start();
    return steps;
}

TEST(SamplePlacement, PlacesSoundAtItsTimes) {
    // A window of 1000 samples; drifts of 5 samples or less are let be; a start 20 samples late
    // or less becomes silence.
    const SamplePlacement::Settings edited{1000, 5, true, 20};
    // Without trimming, a piece timed too early is appended whole instead of losing the samples
    // that overlap.
    auto inOrder = edited;
    inOrder.trimOverlaps = false;
    // In the overhang, the piece at 60 loses the 40 samples already covered up to 100, and its
    // other 60 reach 160, where the next begins. A start at 300 is reported as the start, while
    // one at 15 becomes 15 samples of silence from 0. The piece at 950 keeps 50 samples, up to the
    // window's end at 1,000.
    const struct Case {
        const char* name;
        SamplePlacement::Settings settings;
        std::vector<std::optional<std::int64_t>> starts;
        std::vector<Step> steps;
        std::optional<std::int64_t> start;
    } cases[] = {
        {"in step, times rounded",
         edited,
         {0, 100, 203, {}},
         {{0, 0, 100}, {0, 0, 100}, {0, 0, 100}, {0, 0, 100}},
         0},
        {"a late start", edited, {300, 400}, {{0, 0, 100}, {0, 0, 100}}, 300},
        {"a start too near 0 for an empty edit", edited, {15}, {{15, 0, 100}}, 0},
        {"sound from before the picture",
         edited,
         {-150, -50, 50},
         {{0, 100, 0}, {0, 50, 50}, {0, 0, 100}},
         0},
        {"a gap", edited, {0, 250}, {{0, 0, 100}, {150, 0, 100}}, 0},
        {"an overhang", edited, {0, 60, 160}, {{0, 0, 100}, {0, 40, 60}, {0, 0, 100}}, 0},
        {"fragments timed early",
         inOrder,
         {0, 0, 300},
         {{0, 0, 100}, {0, 0, 100}, {100, 0, 100}},
         0},
        {"the picture's end", edited, {850, 950, 1050}, {{0, 0, 100}, {0, 0, 50}, {0, 0, 0}}, 850},
        {"nothing under the picture", edited, {1000, 1100}, {{0, 100, 0}, {0, 100, 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::int64_t> start;
        EXPECT_EQ(placed(c.settings, c.starts, start), c.steps);
        EXPECT_EQ(start, c.start);
    }
}

}  // namespace
}  // namespace veltrin
