#include <gtest/gtest.h>

#include "VeltrinCore/pdf/ladder/LadderLimits.h"

namespace veltrin {
namespace {

TEST(LadderLimits, EnvironmentValuesOnlyLowerTheTimeLimits) {
    const struct {
        const char* value;
        double seconds;
    } cases[] = {{"10", 10},  {"100", 45},  {"word", 45}, {" 10", 45}, {"10s", 45},
                 {"nan", 45}, {"2.5", 2.5}, {"-1", -1},   {"", 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LadderLimits::shorter(std::string_view(c.value), 45), c.seconds);
    }
    EXPECT_EQ(LadderLimits::shorter(std::nullopt, 65), 65);
}

TEST(LadderLimits, ScratchCapIsAWholeNumberAtMostTheCeiling) {
    const struct {
        const char* value;
        std::int64_t bytes;
    } cases[] = {
        {"+5000", 5000},      {"0", 0},   {"500000000", 400'000'000}, {"12.5", 400'000'000},
        {"1e6", 400'000'000}, {"-3", -3}, {"+-3", 400'000'000},       {"", 400'000'000},
        {" 7", 400'000'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LadderLimits::scratchCap(std::string_view(c.value)), c.bytes);
    }
    EXPECT_EQ(LadderLimits::scratchCap(std::nullopt), 400'000'000);
}

TEST(LadderLimits, DurationsRoundHalfAwayFromZeroToATenth) {
    EXPECT_EQ(LadderLimits::tenths(1.25), 1.3);
    EXPECT_EQ(LadderLimits::tenths(1.24), 1.2);
    EXPECT_EQ(LadderLimits::tenths(0.05), 0.1);
}

}  // namespace
}  // namespace veltrin
