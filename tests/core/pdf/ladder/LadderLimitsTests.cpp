/*
 * Checks the cap on scratch space, read from text and held to a ceiling, and the rounding of
 * durations.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/pdf/ladder/LadderLimits.h"

namespace veltrin {
namespace {

TEST(LadderLimits, ScratchCapIsAWholeNumberAtMostTheCeiling) {
    // Text that is no whole number gives the ceiling: "1e6" yields 400,000,000 and not a million.
    // There is no lower bound, so -3 stays -3.
    const struct {
        const char* value;
        std::int64_t bytes;
    } cases[] = {
        {"+5000", 5000},      {"0", 0},   {"500000000", 400'000'000}, {"12.5", 400'000'000},
        {"1e6", 400'000'000}, {"-3", -3}, {"+-3", 400'000'000},       {"", 400'000'000},
        {" 7", 400'000'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LadderLimits::scratchCap(parseWholeNumber(c.value)), c.bytes);
    }
    EXPECT_EQ(LadderLimits::scratchCap(std::nullopt), 400'000'000);
}

TEST(LadderLimits, DurationsRoundHalfAwayFromZeroToATenth) {
    // 1.25 is an exact tie in binary; rounding to even would give 1.2.
    EXPECT_EQ(LadderLimits::tenths(1.25), 1.3);
    EXPECT_EQ(LadderLimits::tenths(1.24), 1.2);
    EXPECT_EQ(LadderLimits::tenths(0.05), 0.1);
}

}  // namespace
}  // namespace veltrin
