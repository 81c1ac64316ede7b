#include <gtest/gtest.h>

#include <vector>

#include "FakeClock.h"
#include "VeltrinCore/protocol/SharedWallTime.h"

namespace veltrin {
namespace {

// One step of a table: the clock moves on by `after` seconds, then piece `piece` begins (the
// pieces are numbered in the order they begin) or ends with the charge `charged`.
struct Step {
    double after;
    bool begins;
    std::size_t piece;
    double charged = 0;
};

TEST(SharedWallTime, ChargesEachPieceItsShareOfTheTimeItRan) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double busySeconds;  // the wall time while some piece ran
    } cases[] = {
        {"alone, a piece pays its own wall time", {{0, true, 0}, {7, false, 0, 7}}, 7},
        {"three rungs at once share the stage's 30 s",
         {{0, true, 0},
          {0, true, 1},
          {0, true, 2},
          {30, false, 0, 10},
          {0, false, 1, 10},
          {0, false, 2, 10}},
         30},
        {"a piece left alone pays the rest in full",
         {{0, true, 0},
          {0, true, 1},
          {0, true, 2},
          {9, false, 0, 3},
          {6, false, 1, 6},
          {10, false, 2, 16}},
         25},
        {"a late piece shares only from its start",
         {{0, true, 0}, {4, true, 1}, {4, false, 0, 6}, {4, false, 1, 6}},
         12},
        {"time before the first piece and between pieces is nobody's",
         {{5, true, 0}, {2, false, 0, 2}, {8, true, 1}, {3, false, 1, 3}},
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeClock clock;
        SharedWallTime shared(clock);
        std::vector<std::size_t> pieces;
        double total = 0;
        for (const auto& step : c.steps) {
            clock.advance(step.after);
            if (step.begins) {
                pieces.push_back(shared.begin());
                continue;
            }
            const double charged = shared.end(pieces.at(step.piece));
            EXPECT_DOUBLE_EQ(charged, step.charged) << "piece " << step.piece;
            EXPECT_DOUBLE_EQ(shared.end(pieces.at(step.piece)), charged) << "ended again";
            total += charged;
        }
        EXPECT_DOUBLE_EQ(total, c.busySeconds);
    }
}

}  // namespace
}  // namespace veltrin
