/*
 * Checks the search for the lightest rung of a quality ladder that meets a target predicted for
 * the image. Three feature rungs, the first, middle and last, are measured first; their sizes and
 * scores give the target, and bisection then narrows down where rungs begin to pass. Fake ladders
 * stand in for real encoders, and a plainly written second search supplies the expected order and
 * choice on thousands of them. Measuring ahead in rounds and counting the rungs to come are
 * checked to leave the outcome alone. The last tests cover the rules file: decoding, encoding and
 * the places it is loaded from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/BalancedNext.h"
#include "VeltrinPlatform/files/FileContents.h"

namespace veltrin {
namespace {

using BalancedNext::Measured;
using BalancedNext::Rule;

// A rule whose target is a constant ssimulacra2 80 and butteraugli 1.0.
Rule constantRule(int rungs) {
    // The fields are settings, ssimulacra2 weights, butteraugli weights, margin, factor and floor.
    // A single weight multiplies the first feature, which is always 1, so the measurements have no
    // influence on the target.
    Rule rule{{}, {80}, {1.0}, 0, 1, 0};
    for (int i = 0; i < rungs; ++i)
        rule.settings.push_back(60 + i);
    return rule;
}

// A ladder whose rungs pass from `passFrom` on; records every call of both functions.
struct FakeLadder {
    int passFrom;
    // Sizes grow with the index by default, so the lightest passing rung is also the lowest one.
    std::function<std::int64_t(int)> bytes = [](int index) { return 1000 + 100 * index; };
    std::vector<int> measured = {};
    std::vector<int> qualified = {};

    BalancedNext::Outcome search(const Rule& rule) {
        return BalancedNext::search(
            rule, 1'000'000,
            [&](int index) {
                // Records the rungs for which the search asks the caller's own test, and accepts
                // them all.
                qualified.push_back(index);
                return true;
            },
            [&](int index) -> std::optional<Measured> {
                measured.push_back(index);
                bool passes = index >= passFrom;
                // The order is bytes, butteraugli, ssimulacra2. Lower butteraugli and higher
                // ssimulacra2 are better, so 0.5 and 90 meet the target of 1.0 and 80 while 2.0
                // and 70 miss both.
                return Measured{bytes(index), passes ? 0.5 : 2.0, passes ? 90.0 : 70.0};
            });
    }
};

TEST(BalancedNext, MeasuresTheFeatureRungsThenBisects) {
    // Ten rungs passing from 4 show the path. The features are 0, 5 and 9, and the bounds start at
    // -1 and 10. Midpoint 4 passes, so the upper bound becomes 4; midpoints 1, 2 and 3 then fail
    // in turn, which leaves 4 as the choice.
    struct Case {
        const char* name;
        int rungs;
        int passFrom;
        std::vector<int> measured;
        std::optional<int> chosen;
    } cases[] = {
        // The first midpoint, 1, is a feature rung: nothing more is measured.
        {"three rungs", 3, 1, {0, 1, 2}, 1},
        {"ten rungs", 10, 4, {0, 5, 9, 4, 1, 2, 3}, 4},
        {"the lightest passes", 10, 0, {0, 5, 9, 4, 1}, 0},
        {"the middle fails", 10, 8, {0, 5, 9, 4, 7, 8}, 8},
        {"nothing passes", 10, 99, {0, 5, 9, 4, 7, 8}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLadder ladder{c.passFrom};
        auto outcome = ladder.search(constantRule(c.rungs));
        EXPECT_EQ(ladder.measured, c.measured);
        EXPECT_EQ(outcome.chosen, c.chosen);
        EXPECT_EQ(outcome.target, (BalancedNext::Target{80, 1.0}));
        EXPECT_EQ(outcome.measured.size(), c.measured.size());
        EXPECT_FALSE(outcome.stopped);
        // The caller's test is asked only about rungs whose scores already pass.
        for (int index : ladder.qualified)
            EXPECT_GE(index, c.passFrom);
    }
}

// The search written as plainly as it is stated: the three feature rungs, then the midpoints
// ⌊(lo + hi) / 2⌋ from lo = −1 and hi = n, then the passing measured rung with the fewest bytes
// (the lower index on equal bytes). The rungs in the order they are first measured, and the
// choice.
struct PlainSearch {
    std::vector<int> measured;
    std::optional<int> chosen;
};

PlainSearch plainSearch(int rungs, const std::function<bool(int)>& passes,
                        const std::function<std::int64_t(int)>& bytes) {
    PlainSearch search{{0, rungs / 2, rungs - 1}, std::nullopt};
    // Both bounds lie outside the ladder: lo stands for a rung known to fail and hi for one known
    // to pass. That lets the bisection end at rung 0 or find that nothing passes.
    int lo = -1;
    int hi = rungs;
    while (hi - lo > 1) {
        // Integer division equals the floor here, because the loop runs only while hi is at least
        // lo + 2 and the sum is then never negative.
        const int middle = (lo + hi) / 2;
        if (std::find(search.measured.begin(), search.measured.end(), middle) ==
            search.measured.end())
            search.measured.push_back(middle);
        (passes(middle) ? hi : lo) = middle;
    }
    std::set<int> measured(search.measured.begin(), search.measured.end());
    // The choice looks at the measured rungs and not just the last bound, since a feature rung may
    // pass and be lighter. The set runs in ascending order and the comparison is strict, so the
    // lower index wins a tie.
    for (int index : measured) {
        if (passes(index) && (!search.chosen || bytes(index) < bytes(*search.chosen)))
            search.chosen = index;
    }
    return search;
}

// A ladder whose rungs pass from `passFrom` on, but for at most one: a dip (its scores fail) or
// a rung the caller's own test turns away.
struct OneRungAway {
    int rungs;
    int passFrom;
    std::optional<int> dip;
    std::optional<int> turnedAway;

    // An empty optional is unequal to every number, so a ladder without a dip needs no separate
    // case.
    bool scoresPass(int index) const { return index >= passFrom && index != dip; }
    // The two kinds of rung away meet here, but the search sees them differently: a dip shows in
    // the scores, a rung turned away in the caller's test.
    bool passes(int index) const { return scoresPass(index) && index != turnedAway; }
    static std::int64_t bytes(int index) { return 1000 + 100 * index; }

    std::string name() const {
        std::ostringstream text;
        text << rungs << " rungs passing from " << passFrom;
        if (dip)
            text << ", a dip at " << *dip;
        if (turnedAway)
            text << ", " << *turnedAway << " turned away";
        return text.str();
    }

    PlainSearch plainly() const {
        // Gives the expected result: a rung turned away counts as failing just as a dip does.
        return plainSearch(
            rungs, [this](int index) { return passes(index); }, bytes);
    }

    // Searches the ladder, recording the rungs asked for in `asked`; with `aheadWidth`, measures
    // that many of the rungs the search names ahead at once, each such round in `rounds`, and
    // checks that every rung asked for after the feature rungs was measured in a round.
    BalancedNext::Outcome search(std::vector<int>& asked, int aheadWidth = 0,
                                 std::vector<std::vector<int>>* rounds = nullptr) const {
        std::set<int> measuredAhead;
        BalancedNext::MeasureAhead ahead;
        // Without a width the callback stays empty, and the search then runs with no rounds at
        // all.
        if (aheadWidth > 0) {
            ahead = [&](const std::vector<int>& candidates) {
                ASSERT_FALSE(candidates.empty());
                // The first candidate is the rung the search needs next. If an earlier round has
                // measured it, no new round is due.
                if (measuredAhead.contains(candidates.front()))
                    return;
                // The list may be shorter than the width near the end of a search, so the round
                // takes whichever is smaller.
                std::vector<int> round(
                    candidates.begin(),
                    candidates.begin() +
                        std::min<std::ptrdiff_t>(aheadWidth, std::ssize(candidates)));
                measuredAhead.insert(round.begin(), round.end());
                // The pointer is followed without a check, so a caller that passes a width must
                // also pass a list for the rounds.
                rounds->push_back(round);
            };
        }
        return BalancedNext::search(
            constantRule(rungs), 1'000'000, [&](int index) { return index != turnedAway; },
            [&](int index) -> std::optional<Measured> {
                asked.push_back(index);
                // The rung has just been added to the list, so the first three calls, the feature
                // rungs, are exempt.
                if (aheadWidth > 0 && asked.size() > 3) {
                    EXPECT_TRUE(measuredAhead.contains(index)) << index;
                }
                bool scores = scoresPass(index);
                return Measured{bytes(index), scores ? 0.5 : 2.0, scores ? 90.0 : 70.0};
            },
            ahead);
    }
};

// Every ladder of 3, 10, 18, 31 and 38 rungs (the shipped ladders are 18, 31 and 38 rungs long)
// that passes from some rung up, with no rung away or with any one rung a dip or turned away.
std::vector<OneRungAway> laddersWithOneRungAway() {
    std::vector<OneRungAway> ladders;
    for (int rungs : {3, 10, 18, 31, 38}) {
        // The upper end is included: with passFrom equal to the number of rungs, no rung passes.
        for (int passFrom = 0; passFrom <= rungs; ++passFrom) {
            ladders.push_back({rungs, passFrom, std::nullopt, std::nullopt});
            for (int away = 0; away < rungs; ++away) {
                ladders.push_back({rungs, passFrom, away, std::nullopt});
                ladders.push_back({rungs, passFrom, std::nullopt, away});
            }
        }
    }
    return ladders;
}

TEST(BalancedNext, MeasuresAndChoosesAsPlainBisectionOnEveryLadderWithOneRungAway) {
    // A middle rung turned away is no evidence about the rungs below it.
    OneRungAway middleTurnedAway{38, 1, std::nullopt, 19};
    std::vector<int> asked;
    EXPECT_EQ(middleTurnedAway.search(asked).chosen, 1);

    const auto ladders = laddersWithOneRungAway();
    // A ladder of n rungs has n + 1 starting points and 1 + 2n variants of each. That makes 28,
    // 231, 703, 2,016 and 3,003 ladders, 5,981 together, and guards against a generator that
    // silently yields too few.
    ASSERT_EQ(ladders.size(), 5981u);
    for (const auto& ladder : ladders) {
        SCOPED_TRACE(ladder.name());
        const auto expected = ladder.plainly();
        // The search appends to this list, so the rungs of the ladder before must go first.
        asked.clear();
        const auto outcome = ladder.search(asked);
        EXPECT_EQ(outcome.chosen, expected.chosen);
        // The order is compared as well as the set: a search that chose rightly but measured in
        // another order would fail.
        EXPECT_EQ(asked, expected.measured);
        EXPECT_EQ(outcome.measured.size(), expected.measured.size());
    }
}

TEST(BalancedNext, RungsMeasuredAheadChangeNothingButTheRounds) {
    for (const auto& ladder : laddersWithOneRungAway()) {
        SCOPED_TRACE(ladder.name());
        std::vector<int> alone;
        const auto expected = ladder.search(alone);
        // Width 2 is a narrow round, and 7 is often more than the search names, which tries the
        // shortened rounds too.
        for (int width : {2, 3, 7}) {
            std::vector<int> asked;
            std::vector<std::vector<int>> rounds;
            EXPECT_EQ(ladder.search(asked, width, &rounds), expected);
            // The rungs asked for also match, so measuring ahead adds work beside the search
            // without changing its path.
            EXPECT_EQ(asked, alone);
        }
    }
}

// The count the search gives of the rungs still to come never falls short, only tightens, and is
// reached on some ladder of every length; it ends at none once the bisection closes.
TEST(BalancedNext, CountsTheRungsStillToCome) {
    std::map<int, int> mostMeasured;
    std::map<int, int> firstPromised;
    for (const auto& ladder : laddersWithOneRungAway()) {
        SCOPED_TRACE(ladder.name());
        // Collects the counts in the order the search reports them.
        std::vector<BalancedNext::RungCount> told;
        const auto outcome = BalancedNext::search(
            constantRule(ladder.rungs), 1'000'000,
            [&](int index) { return index != ladder.turnedAway; },
            [&](int index) -> std::optional<Measured> {
                const bool scores = ladder.scoresPass(index);
                return Measured{OneRungAway::bytes(index), scores ? 0.5 : 2.0,
                                scores ? 90.0 : 70.0};
            },
            nullptr, [&](BalancedNext::RungCount count) { told.push_back(count); });
        const int measured = static_cast<int>(outcome.measured.size());
        ASSERT_FALSE(told.empty());
        // The first count comes once the three feature rungs are measured, not before.
        EXPECT_EQ(told.front().measured, 3);
        EXPECT_EQ(told.back(), (BalancedNext::RungCount{measured, 0}));
        for (std::size_t i = 0; i < told.size(); ++i) {
            // Measured plus still to come is an upper bound on the final total, so a progress
            // display built on it never has to add rungs.
            EXPECT_GE(told[i].measured + told[i].toCome, measured);
            if (i > 0) {
                EXPECT_LE(told[i].measured + told[i].toCome,
                          told[i - 1].measured + told[i - 1].toCome);
            }
        }
        // A missing entry starts at zero, so the first ladder of each length sets the maximum.
        mostMeasured[ladder.rungs] = std::max(mostMeasured[ladder.rungs], measured);
        // Each ladder overwrites the entry for its length. On ten rungs the value is 7: three
        // feature rungs and at most four midpoints.
        firstPromised[ladder.rungs] = 3 + told.front().toCome;
    }
    EXPECT_EQ(firstPromised, mostMeasured);
}

// On ladders whose scores climb smoothly, as photographs' do, the rungs named ahead are mostly
// the ones the search then asks for: the likelier way is followed more than one step deep.
TEST(BalancedNext, RoundsOfThreeCutTheLoneRungsOnSmoothLadders) {
    int lone = 0;
    int rounds = 0;
    for (int rungs = 10; rungs <= 40; rungs += 3) {
        for (double goal = 52; goal < 90; goal += 1.5) {
            auto scores = [rungs](int index) {
                // The square root makes the scores climb fast at first and slowly later, from 50
                // up to 90, without a dip.
                const double along = std::sqrt(static_cast<double>(index) / (rungs - 1));
                return Measured{1000 + 100 * index, 3.0 - 2.5 * along, 50 + 40 * along};
            };
            // The butteraugli limit of 3.0 is met by every rung of this ladder, so the ssimulacra2
            // goal alone decides which rungs pass.
            const Rule rule{constantRule(rungs).settings, {goal}, {3.0}, 0, 1, 0};
            auto search = [&](const BalancedNext::MeasureAhead& ahead) {
                std::vector<int> asked;
                auto outcome = BalancedNext::search(
                    rule, 1'000'000, [](int) { return true; },
                    [&](int index) -> std::optional<Measured> {
                        asked.push_back(index);
                        return scores(index);
                    },
                    ahead);
                // Returns the order of the calls with the outcome, so that one comparison covers
                // both.
                return std::pair(outcome, asked);
            };
            std::set<int> ahead;
            int made = 0;
            const auto alone = search(nullptr);
            const auto inRounds = search([&](const std::vector<int>& candidates) {
                // Counts a round only when the next rung needed has not been measured, and then
                // takes up to three of the rungs named.
                if (ahead.contains(candidates.front()))
                    return;
                ++made;
                ahead.insert(
                    candidates.begin(),
                    candidates.begin() + std::min<std::ptrdiff_t>(3, std::ssize(candidates)));
            });
            EXPECT_EQ(inRounds, alone);
            // The three feature rungs are left out, since no round can save them; what remains is
            // what the search would measure one at a time.
            lone += static_cast<int>(alone.second.size()) - 3;
            rounds += made;
        }
    }
    // 509 rounds for 1,102 rungs when this was written. Measuring both rungs the bisection may
    // ask for next at every step would take a round per two rungs.
    EXPECT_LT(rounds * 2, lone) << rounds << " rounds for " << lone << " rungs";
}

TEST(BalancedNext, ChoosesTheLightestPassingRungLowerIndexOnTies) {
    // Rung 4 is where passing begins, but rung 9 has 10 bytes against 1000, so the feature rung
    // wins.
    FakeLadder heavierIsLighter{4, [](int index) { return index == 9 ? 10 : 1000; }};
    EXPECT_EQ(heavierIsLighter.search(constantRule(10)).chosen, 9);

    // Rungs 4, 5 and 9 pass with 500 bytes each, and the lowest index is taken.
    FakeLadder tie{4, [](int) { return 500; }};
    EXPECT_EQ(tie.search(constantRule(10)).chosen, 4);
}

TEST(BalancedNext, StopsWhenARungCannotBeMeasured) {
    auto measureUntil = [](int calls) {
        // The counter lives in the returned function, so each search gets a fresh one. The given
        // number of calls succeed and the next returns nothing.
        return [calls, made = 0](int index) mutable -> std::optional<Measured> {
            if (made++ == calls)
                return std::nullopt;
            return Measured{1000 - index, index >= 4 ? 0.5 : 2.0, index >= 4 ? 90.0 : 70.0};
        };
    };
    auto yes = [](int) { return true; };
    // The third feature rung can't be measured, so there is no target and no choice. The two rungs
    // already measured are still reported.
    auto early = BalancedNext::search(constantRule(10), 100, yes, measureUntil(2));
    EXPECT_EQ(early,
              (BalancedNext::Outcome{
                  std::nullopt, std::nullopt, {{0, {1000, 2.0, 70}}, {5, {995, 0.5, 90}}}, true}));

    // The features and midpoint 4 are measured, and the next rung then fails. The target is known
    // by now, so the search still chooses among what it has: sizes are 1000 less the index, which
    // makes rung 9 the lightest.
    auto late = BalancedNext::search(constantRule(10), 100, yes, measureUntil(4));
    EXPECT_TRUE(late.stopped);
    EXPECT_TRUE(late.target);
    EXPECT_EQ(late.chosen, 9);  // the lightest of 4, 5 and 9

    int calls = 0;
    // Two rungs can't supply three feature rungs, so nothing is measured. This isn't reported as
    // stopped, because no measurement failed.
    auto none = BalancedNext::search(constantRule(2), 100, yes, [&](int) {
        ++calls;
        return std::optional<Measured>();
    });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(none, (BalancedNext::Outcome{std::nullopt, std::nullopt, {}, false}));

    // An exception from the measuring function reaches the caller and is not turned into a stopped
    // outcome.
    EXPECT_THROW(BalancedNext::search(constantRule(5), 100, yes,
                                      [](int) -> std::optional<Measured> {
                                          throw std::runtime_error("judge crashed");
                                      }),
                 std::runtime_error);
}

TEST(BalancedNext, PredictsTheTargetFromTheLadder) {
    Measured lightest{100'000, 0, 60}, middle{200'000, 0, 75}, heaviest{400'000, 0, 85};
    // The second feature is the logarithm of the middle copy's bits per pixel: 8 × 200,000 /
    // 1,000,000 = 1.6, and ln 1.6 is 0.470004. The third is the middle score. The fourth is the
    // rise in score over the logarithm of the size ratio: 25 / ln 4 = 18.033688.
    auto features = BalancedNext::features(lightest, middle, heaviest, 1'000'000);
    EXPECT_EQ(features[0], 1.0);
    EXPECT_NEAR(features[1], 0.470004, 1e-6);
    EXPECT_EQ(features[2], 75);
    EXPECT_NEAR(features[3], 18.033688, 1e-6);

    Rule rule{{60, 70, 80}, {10, 2, 0.8, 0.1}, {1.5, 0.2, -0.01, 0}, 1, 1.1, 70};
    // The ssimulacra2 sum is 10 + 0.940008 + 60 + 1.803369 = 72.743377, and the margin of 1 is
    // added. The butteraugli sum is 1.5 + 0.094001 - 0.75 = 0.844001, and the factor of 1.1
    // multiplies it.
    auto target = BalancedNext::target(rule, features);
    EXPECT_NEAR(target.ssimulacra2, 73.743376, 1e-6);
    EXPECT_NEAR(target.butteraugli, 0.928401, 1e-6);
    // The floor now lies above the predicted 73.74, so it replaces the prediction.
    rule.floor = 80;
    EXPECT_EQ(BalancedNext::target(rule, features).ssimulacra2, 80);
    // A margin that is not a number spoils the sum, and the target must then fall back to the
    // floor.
    rule.margin = NAN;
    EXPECT_EQ(BalancedNext::target(rule, features).ssimulacra2, 80);

    // An empty lightest copy and an empty image count as one byte and one pixel.
    auto degenerate = BalancedNext::features({0, 0, 60}, {1, 0, 70}, {8, 0, 80}, 0);
    EXPECT_NEAR(degenerate[1], std::log(8.0), 1e-12);
    EXPECT_NEAR(degenerate[3], 20 / std::log(8.0), 1e-9);
    // Equal sizes give a logarithm of zero, so the divisor is held at 0.000001 to keep the feature
    // finite.
    auto flat = BalancedNext::features({100, 0, 60}, {100, 0, 70}, {100, 0, 80}, 100);
    EXPECT_NEAR(flat[3], 20 / 0.000001, 1e-3);

    EXPECT_EQ(BalancedNext::featureIndices(constantRule(10)), (std::array<int, 3>{0, 5, 9}));
    // The rungs measured whatever they score: the first midpoint is a feature rung on odd
    // ladders.
    EXPECT_EQ(BalancedNext::openingRungs(constantRule(38)), (std::vector<int>{0, 19, 37, 18}));
    EXPECT_EQ(BalancedNext::openingRungs(constantRule(31)), (std::vector<int>{0, 15, 30}));
    EXPECT_EQ(BalancedNext::openingRungs(constantRule(3)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(BalancedNext::openingRungs(constantRule(2)), std::vector<int>{});
    BalancedNext::Target goal{80, 1.0};
    // Values exactly on the target meet it. A score that is not a number fails, however good the
    // other one is.
    EXPECT_TRUE(goal.isMet({1, 1.0, 80}));
    EXPECT_FALSE(goal.isMet({1, NAN, 90}));
    EXPECT_FALSE(goal.isMet({1, 0.5, NAN}));
}

const char* validRules(const char* origin) {
    // The returned pointer leads into this one shared string, so it holds good only until the next
    // call. Callers copy or decode the text before they ask for another.
    static std::string text;
    text = std::string(R"({"schema": 1, "extra": true, "provenance": {"origin": ")") + origin +
           R"("}, "rules": {"jpeg": {"settings": [60, 80, 95], "ssimulacra2Weights": [80],
           "butteraugliWeights": [1.0, 0], "margin": 0, "factor": 1.5, "floor": 75.5,
           "unknown": "ignored"}}})";
    return text.c_str();
}

TEST(BalancedNext, DecodesOnlyACompleteRulesFile) {
    // The text also holds keys the decoder doesn't know, "extra" and "unknown", which must be
    // ignored at both levels.
    auto rules = BalancedNext::decode(validRules("test"));
    EXPECT_EQ(rules.schema, 1);
    EXPECT_EQ(rules.provenance.at("origin"), "test");
    EXPECT_EQ(rules.rules.at("jpeg"), (Rule{{60, 80, 95}, {80}, {1.0, 0}, 0, 1.5, 75.5}));
    EXPECT_EQ(BalancedNext::decode(BalancedNext::encode(rules)), rules);

    // A fragment of a rule without its floor and closing brace, so a case can leave the floor out
    // or add its own ending.
    const char* rule = R"("settings": [60, 80, 95], "ssimulacra2Weights": [80],
        "butteraugliWeights": [1], "margin": 0, "factor": 1)";
    // Wraps the rules in a file that is otherwise complete; the second argument replaces the
    // provenance, for the cases where that is at fault.
    auto file = [](const std::string& rules, const std::string& rest = R"("provenance": {})") {
        return R"({"schema": 1, "rules": {)" + rules + "}, " + rest + "}";
    };
    struct Case {
        const char* name;
        std::string text;
    } invalid[] = {
        {"rule lacks floor", file(std::string(R"("jpeg": {)") + rule + "}")},
        {"fractional setting",
         file(R"("jpeg": {"settings": [60.5], "ssimulacra2Weights": [], "butteraugliWeights": [],
              "margin": 0, "factor": 1, "floor": 1})")},
        {"setting too large", file(R"("jpeg": {"settings": [4294967296], "ssimulacra2Weights": [],
              "butteraugliWeights": [], "margin": 0, "factor": 1, "floor": 1})")},
        {"weight as text",
         file(R"("jpeg": {"settings": [], "ssimulacra2Weights": ["1"], "butteraugliWeights": [],
              "margin": 0, "factor": 1, "floor": 1})")},
        {"margin as text", file(std::string(R"("jpeg": {)") + rule + R"(, "floor": "1", "x": 0})")},
        {"provenance not text", file("", R"("provenance": {"a": 1})")},
        {"no provenance", file("", R"("other": {})")},
        {"schema as text", R"({"schema": "1", "rules": {}, "provenance": {}})"},
        {"rules as a list", R"({"schema": 1, "rules": [], "provenance": {}})"},
        {"not JSON", "schema: 1"},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(BalancedNext::decode(c.text), DecodingError);
    }
}

TEST(BalancedNext, EncodesKeysInTheFileOrder) {
    auto text = BalancedNext::encode(BalancedNext::decode(validRules("order")));
    std::vector<std::string> keys{"\"schema\"",
                                  "\"rules\"",
                                  "\"settings\"",
                                  "\"ssimulacra2Weights\"",
                                  "\"butteraugliWeights\"",
                                  "\"margin\"",
                                  "\"factor\"",
                                  "\"floor\"",
                                  "\"provenance\""};
    // The text opens with a brace at position 0, so even the first key is found after this
    // starting value.
    std::size_t last = 0;
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        auto at = text.find(key);
        // Stops at a missing key, because the position would otherwise be npos and mislead the
        // comparisons that follow.
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, last);
        last = at;
    }
}

TEST(BalancedNext, LoadsTheFirstAcceptableFileBesideTheProgram) {
    testing::TemporaryFolder root;
    // This file is never created: the path alone tells the loader where the two folders are.
    auto executable = root / "Helpers/VeltrinWorker";
    auto inResources = root / "Resources/balanced-next-rules.json";
    auto beside = root / "Helpers/balanced-next-rules.json";
    auto fromEnvironment = root / "elsewhere.json";
    std::filesystem::create_directories(root / "Resources");
    std::filesystem::create_directories(root / "Helpers");
    std::string schema2 = validRules("schema 2");
    // The first "1" in the text is the schema number, so this turns it into schema 2 and leaves
    // the rest valid.
    schema2.replace(schema2.find("1"), 1, "2");
    std::string noFloor = validRules("no floor");
    // Renaming the key makes the floor missing. The quotes belong to the search text, so the
    // origin "no floor" isn't matched instead.
    noFloor.replace(noFloor.find(R"("floor")"), 7, R"("flour")");

    // The order of preference is Resources, then the program's own folder, then the path from the
    // environment. An unacceptable file is passed over and doesn't end the search.
    struct Case {
        const char* name;
        std::optional<std::string> resources, beside, environment;
        bool environmentSet;
        std::optional<std::string> origin;
    } cases[] = {
        {"resources first", validRules("resources"), validRules("beside"),
         validRules("environment"), true, "resources"},
        {"schema 2 skipped", schema2, validRules("beside"), {}, false, "beside"},
        {"missing floor skipped", noFloor, {}, validRules("environment"), true, "environment"},
        {"not JSON skipped", "{", "[]", validRules("environment"), true, "environment"},
        {"environment only as fallback",
         {},
         validRules("beside"),
         validRules("environment"),
         true,
         "beside"},
        {"environment unset", {}, {}, validRules("environment"), false, {}},
        {"nothing acceptable", schema2, noFloor, "", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto place = [](const std::filesystem::path& path, const std::optional<std::string>& text) {
            // Clears what the case before left behind. Removing a file that isn't there is no
            // error, and an empty text still creates an empty file, unlike an absent one.
            std::filesystem::remove(path);
            if (text)
                testing::writeFile(path, *text);
        };
        place(inResources, c.resources);
        place(beside, c.beside);
        place(fromEnvironment, c.environment);
        // The view passed to the loader points into this string, so it must outlive the call.
        auto environment = fromEnvironment.string();
        auto rules = BalancedNext::load(
            executable,
            c.environmentSet ? std::optional<std::string_view>(environment) : std::nullopt,
            contentsOf);
        // Each valid text names its place as its origin, which shows which of the files was
        // loaded.
        EXPECT_EQ(rules ? std::optional(rules->provenance.at("origin")) : std::nullopt, c.origin);
    }
}

}  // namespace
}  // namespace veltrin
