/*
 * Checks the arithmetic that plans a search by time and decides whether its result is worth
 * keeping. Each probe's seconds are recorded in order, and the first also fixes a reserve that
 * later probes leave alone. The other tests cover the ranking of candidates and the smallest
 * saving that may be published.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/protocol/SearchBudget.h"

namespace veltrin {
namespace {

TEST(SearchBudget, FixesTheReserveAtTheFirstProbeAndPlansOnTheSlowest) {
    SearchBudget fresh;
    EXPECT_EQ(fresh.demand(), 0);
    EXPECT_EQ(fresh.encodeBound(), 0);

    SearchBudget budget;
    int reserveCalls = 0;
    // Counts its calls to show that the reserve is worked out once, at the first record.
    auto tenSeconds = [&](double) {
        ++reserveCalls;
        return 10.0;
    };
    budget.record(2.0, tenSeconds);
    budget.record(1.0, tenSeconds);
    EXPECT_EQ(reserveCalls, 1);
    EXPECT_EQ(budget.reserved(), 10.0);
    EXPECT_EQ(budget.slowest(), 2.0);
    EXPECT_EQ(budget.last(), 1.0);
    // The demand is the reserve plus one and a half times the slowest probe: 10 + 1.5 × 2 = 13,
    // and below 1 + 1.5 × 3 = 5.5.
    EXPECT_EQ(budget.demand(), 13.0);

    SearchBudget growing;
    auto same = [](double seconds) { return seconds; };
    growing.record(1.0, same);
    growing.record(3.0, same);
    EXPECT_EQ(growing.reserved(), 1.0);
    EXPECT_EQ(growing.encodeBound(), 3.0);
    EXPECT_EQ(growing.demand(), 5.5);
}

TEST(SearchBudget, RanksCandidatesLightestFirstThenLowerQuality) {
    using C = SearchBudget::Candidate;
    EXPECT_FALSE(SearchBudget::isSmallerCandidate(C{1000, 80}, C{1000, 75}));
    EXPECT_TRUE(SearchBudget::isSmallerCandidate(C{1000, 75}, C{1000, 80}));
    EXPECT_TRUE(SearchBudget::isSmallerCandidate(C{900, 95}, C{1000, 60}));
    // Equal candidates are not smaller than each other, so the order is strict.
    EXPECT_FALSE(SearchBudget::isSmallerCandidate(C{1000, 80}, C{1000, 80}));
    EXPECT_EQ(SearchBudget::jpegtranPassSeconds(4, std::nullopt), 4);
    EXPECT_EQ(SearchBudget::jpegtranPassSeconds(4, 1.5), 1.5);
}

TEST(ReadySaving, RequiresAHundredthOfTheOriginalAndAtLeast256Bytes) {
    // A hundredth is rounded up: 25,601 bytes need 257, while 25,600 need exactly 256.
    struct Case {
        std::int64_t original;
        std::int64_t required;
    } cases[] = {{0, 256},      {100, 256},    {25'500, 256},
                 {25'600, 256}, {25'601, 257}, {1'000'000, 10'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.original);
        EXPECT_EQ(ReadySaving::requiredBytes(c.original), c.required);
        EXPECT_EQ(ReadySaving::requiredUnjudgedBytes(c.original), c.required);
    }
}

TEST(ReadySaving, PublishesOnlyASavingThatMeetsTheThreshold) {
    // At 10,000 bytes the floor of 256 decides: 9,744 saves just that and 9,745 one byte less. An
    // empty result is refused however much it saves.
    struct Case {
        std::int64_t original;
        std::int64_t result;
        bool worth;
    } cases[] = {
        {10'000, 9'744, true},       {10'000, 9'745, false},  {1'000'000, 990'000, true},
        {1'000'000, 990'001, false}, {10'000, 0, false},      {0, 0, false},
        {10'000, 10'000, false},     {10'000, 12'000, false}, {300, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.original) + " -> " + std::to_string(c.result));
        EXPECT_EQ(ReadySaving::isWorthPublishing(c.original, c.result, true), c.worth);
        EXPECT_EQ(ReadySaving::isWorthPublishing(c.original, c.result, false), c.worth);
    }
}

}  // namespace
}  // namespace veltrin
