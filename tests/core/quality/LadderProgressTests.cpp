/*
 * Checks how time spent and time still expected become a progress share, first on fixed numbers
 * and then against real runs of the ladder search. The search reports its rung counts as it goes,
 * the seconds to come are estimated from them, and the resulting share is compared with the true
 * one once the total is known.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "VeltrinCore/quality/LadderProgress.h"

namespace veltrin {
namespace {

using BalancedNext::Measured;
using BalancedNext::RungCount;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The share is spent / (spent + to come), so 10 and 30 give 0.25. Input that is negative, infinite
// or NaN gives 0, and finished work stays at the cap just short of done.
TEST(LadderProgress, ShareOfTheSecondsSpent) {
    struct Case {
        const char* name;
        double spent;
        double toCome;
        double share;
    } cases[] = {
        {"a quarter", 10, 30, 0.25},
        {"nothing to come is not yet done", 10, 0, LadderProgress::mostBeforeDone},
        {"nothing spent", 0, 5, 0},
        {"time that went back", -1, 5, 0},
        {"a spent time that is no number", nan, 5, 0},
        {"endless work to come", 10, infinity, 0},
        {"work to come that is no number", 10, nan, 0},
        {"less than nothing to come", 10, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LadderProgress::share(c.spent, c.toCome), c.share);
    }
    // The time to come is what is left until the expected end plus the seconds after it: (30 - 10)
    // + 10 = 30, so 10 / 40. Once the end has passed only the 10 remain, giving 40 / 50.
    EXPECT_EQ(LadderProgress::shareUntil(10, 30, 10), 0.25);
    EXPECT_EQ(LadderProgress::shareUntil(40, 30, 10), 0.8) << "an end already passed";
    // The seconds per measured rung times the rungs to come: 30 / 3 * 4 = 40. With no rung
    // measured there is no rate, and the result is 0 instead of a division by zero.
    EXPECT_EQ(LadderProgress::searchSecondsToCome(30, {3, 4}), 40);
    EXPECT_EQ(LadderProgress::searchSecondsToCome(30, {5, 0}), 0);
    EXPECT_EQ(LadderProgress::searchSecondsToCome(30, {0, 3}), 0);
}

// Every rung taking the same seconds, after the same seconds of preparation: whatever the ladder
// and wherever one rung dips, the share told at each step of the search is never more than the
// share of the search's seconds really spent by then.
TEST(LadderProgress, NeverTellsASearchFurtherOnThanItIs) {
    const double preparing = 8;
    const double perRung = 5;
    for (int rungs : {3, 10, 18, 31, 38}) {
        // The last value equals the rung count, so no rung passes at all; a dip of -1 below means
        // that none is singled out to fail.
        for (int passFrom = 0; passFrom <= rungs; ++passFrom) {
            for (int dip = -1; dip < rungs; ++dip) {
                SCOPED_TRACE(::testing::Message() << rungs << " rungs passing from " << passFrom
                                                  << ", a dip at " << dip);
                BalancedNext::Rule rule{{}, {80}, {1.0}, 0, 1, 0};
                rule.settings.resize(static_cast<std::size_t>(rungs), 80);
                std::vector<RungCount> told;
                const auto outcome = BalancedNext::search(
                    rule, 1'000'000, [](int) { return true; },
                    [&](int index) -> std::optional<Measured> {
                        const bool passes = index >= passFrom && index != dip;
                        return Measured{1000 + index, passes ? 0.5 : 2.0, passes ? 90.0 : 70.0};
                    },
                    nullptr, [&](RungCount count) { told.push_back(count); });
                // The total is known only after the search has ended, which is why the counts are
                // collected first and judged afterwards.
                const double total =
                    preparing + perRung * static_cast<double>(outcome.measured.size());
                for (const auto& count : told) {
                    const double spent = preparing + perRung * count.measured;
                    const double toCome =
                        LadderProgress::searchSecondsToCome(perRung * count.measured, count);
                    // With 2 rungs measured and 3 to come the share is 18 / (18 + 15). If the
                    // search ends after 5 rungs the two sides are equal, and if it ends sooner the
                    // true share is larger. An estimate of too few rungs to come would break this.
                    EXPECT_LE(LadderProgress::share(spent, toCome), spent / total);
                }
            }
        }
    }
}

}  // namespace
}  // namespace veltrin
