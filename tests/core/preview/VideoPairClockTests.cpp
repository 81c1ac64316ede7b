/*
 * Checks how two video players are kept together. The clock turns one shared position into each
 * player's media time and back, using where each video starts. The sync window decides when a
 * drift between them may be corrected, holding off after a start or a correction.
 */
#include "VeltrinCore/preview/VideoPairClock.h"

#include <gtest/gtest.h>

#include <limits>

#include "VeltrinCore/preview/VideoSyncWindow.h"

namespace veltrin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(VideoPairClock, MapsPositionsToEachPlayersMediaTime) {
    VideoPairClock clock(0.5, 0.0);
    // Media time is position plus start, 2 + 0.5 = 2.5; the way back subtracts it and never goes
    // below 0.
    EXPECT_EQ(clock.originalTime(2), 2.5);
    EXPECT_EQ(clock.copyTime(2), 2);
    EXPECT_EQ(clock.positionOfOriginal(2.5), 2);
    EXPECT_EQ(clock.positionOfOriginal(0.2), 0);  // before the original's first frame
    EXPECT_EQ(clock.positionOfOriginal(nan), 0);
    EXPECT_EQ(clock.positionOfCopy(1.25), 1.25);

    // A start that is not finite counts as 0, so it cannot spread into later times.
    VideoPairClock unknown(inf, nan);
    EXPECT_EQ(unknown.originalStart(), 0);
    EXPECT_EQ(unknown.copyStart(), 0);
    EXPECT_EQ(unknown.originalTime(3), 3);
}

TEST(VideoSyncWindow, HoldsOffCorrectionsUntilAfterTheCommonStart) {
    VideoSyncWindow window;
    static const struct {
        const char* name;
        double drift;
        bool corrects;
    } cases[] = {{"beyond", 0.02, true},
                 {"behind", -0.02, true},
                 {"equal", 0.0167, false},
                 {"not a number", nan, false},
                 {"infinite", inf, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drift counts in both directions but must exceed the tolerance; a value that is not
        // finite never triggers a correction.
        EXPECT_EQ(window.needsCorrection(0, c.drift, 0.0167), c.corrects);
    }
    window.scheduled(100, 0.15);
    // The wait is the lead of 0.15 plus 0.1 to settle, and the moment itself is already allowed.
    EXPECT_DOUBLE_EQ(window.notBefore(), 100.25);
    EXPECT_FALSE(window.needsCorrection(100.2, 0.02, 0.0167));
    EXPECT_TRUE(window.needsCorrection(100.25, 0.02, 0.0167));

    // The settling part doubles with each correction, from 0.1 up to 3.2, where it stays; with the
    // lead of 0.15 that makes 3.35.
    static const double waits[] = {0.25, 0.35, 0.55, 0.95, 1.75, 3.35, 3.35};
    for (double wait : waits) {
        window.corrected(200, 0.15);
        EXPECT_NEAR(window.notBefore(), 200 + wait, 1e-9);
    }
    window.inStep(201.1);  // not yet a second after the start
    window.corrected(200, 0.15);
    EXPECT_NEAR(window.notBefore(), 203.35, 1e-9);
    // The start was due at 200.15, so 201.15 is a full second later and the doubling starts over.
    window.inStep(201.15);
    window.corrected(200, 0.15);
    EXPECT_NEAR(window.notBefore(), 200.25, 1e-9);
    window.corrected(200, 0.15);
    window.scheduled(300, 0.15);  // a start of the user's own begins afresh
    window.corrected(300, 0.15);
    EXPECT_NEAR(window.notBefore(), 300.25, 1e-9);
}

}  // namespace
}  // namespace veltrin
