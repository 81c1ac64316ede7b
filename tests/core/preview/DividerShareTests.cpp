/*
 * Checks that a divider fraction becomes a whole percent, cut down rather than rounded and held
 * within 0 to 100.
 */
#include "VeltrinCore/preview/DividerShare.h"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

TEST(DividerShare, ReadsTheWholePercentTheUserSetOrSteppedTo) {
    static const struct {
        double fraction;
        int percent;
    } cases[] = {
        {0.5, 50},        {0.999, 99}, {0.337, 33}, {0.0801, 8}, {0.7 - 0.05, 65}, {57 / 100.0, 57},
        {29 / 100.0, 29}, {0, 0},      {1, 100},    {-0.2, 0},   {1.3, 100},
    };
    // 0.7 - 0.05 falls just under 0.65 in binary, yet must read 65, while 0.999 stays 99.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(DividerShare::percent(c.fraction), c.percent);
    }
}

}  // namespace
}  // namespace veltrin
