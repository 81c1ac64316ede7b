#include <gtest/gtest.h>

#include <cmath>
#include <set>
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
    Rule rule{{}, {80}, {1.0}, 0, 1, 0};
    for (int i = 0; i < rungs; ++i)
        rule.settings.push_back(60 + i);
    return rule;
}

// A ladder whose rungs pass from `passFrom` on; records every call of both functions.
struct FakeLadder {
    int passFrom;
    std::function<std::int64_t(int)> bytes = [](int index) { return 1000 + 100 * index; };
    std::vector<int> measured = {};
    std::vector<int> qualified = {};

    BalancedNext::Outcome search(const Rule& rule) {
        return BalancedNext::search(
            rule, 1'000'000,
            [&](int index) {
                qualified.push_back(index);
                return true;
            },
            [&](int index) -> std::optional<Measured> {
                measured.push_back(index);
                bool passes = index >= passFrom;
                return Measured{bytes(index), passes ? 0.5 : 2.0, passes ? 90.0 : 70.0};
            });
    }
};

TEST(BalancedNext, MeasuresTheFeatureRungsThenNarrows) {
    struct Case {
        const char* name;
        int rungs;
        int passFrom;
        std::vector<int> measured;
        std::optional<int> chosen;
    } cases[] = {
        {"three rungs", 3, 1, {0, 1, 2}, 1},
        // The line from rung 0 to rung 5 meets the butteraugli limit two thirds of the way.
        {"ten rungs", 10, 4, {0, 5, 9, 4, 3}, 4},
        {"the lightest passes", 10, 0, {0, 5, 9}, 0},
        {"the middle fails", 10, 8, {0, 5, 9, 8, 7}, 8},
        // The failing heaviest rung does not close the bracket: the rungs above the middle are
        // bisected until the bracket reaches it.
        {"nothing passes", 10, 99, {0, 5, 9, 7, 8}, std::nullopt},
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
        for (int index : ladder.qualified)
            EXPECT_GE(index, c.passFrom);
    }
}

// Scores that climb evenly with the rung: ssimulacra2 60 + 4 × index, butteraugli 3 − index ÷ 4,
// so the target of 80 and 1.0 is first met at rung 8, where the butteraugli limit is reached.
TEST(BalancedNext, PredictsTheLowestPassingRungFromTheBracketingRungs) {
    auto even = [](int index) {
        return Measured{1000 + 100 * index, 3.0 - index / 4.0, 60.0 + 4 * index};
    };
    struct Case {
        const char* name;
        int qualifiesFrom;
        std::vector<int> measured;
        int chosen;
    } cases[] = {
        // The line from rung 0 to rung 10 meets the limit at 8, the line from 0 to 8 at 8 too, so
        // rung 7 is the only other one measured.
        {"a smooth ladder", 0, {0, 10, 19, 8, 7}, 8},
        // The caller turns away rungs below 16: the prediction sits just above the failing rung,
        // so after three rungs in a row that fail, the middle rung is measured.
        {"rungs turned away", 16, {0, 10, 19, 11, 12, 13, 16, 14, 15}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> measured;
        auto outcome = BalancedNext::search(
            constantRule(20), 1'000'000, [&](int index) { return index >= c.qualifiesFrom; },
            [&](int index) -> std::optional<Measured> {
                measured.push_back(index);
                return even(index);
            });
        EXPECT_EQ(measured, c.measured);
        EXPECT_EQ(outcome.chosen, c.chosen);
    }
}

// The search as bisection alone: the feature rungs measured first, then midpoints from lo = -1
// and hi = n, the lightest passing measured rung chosen.
std::optional<int> plainBisection(int rungs, const std::function<bool(int)>& passes,
                                  const std::function<std::int64_t(int)>& bytes) {
    std::set<int> measured{0, rungs / 2, rungs - 1};
    int lo = -1;
    int hi = rungs;
    while (hi - lo > 1) {
        const int middle = (lo + hi) / 2;
        measured.insert(middle);
        (passes(middle) ? hi : lo) = middle;
    }
    std::optional<int> chosen;
    for (int index : measured) {
        if (passes(index) && (!chosen || bytes(index) < bytes(*chosen)))
            chosen = index;
    }
    return chosen;
}

// Ladders whose rungs pass from `passFrom` on, but for those turned away: one that fails its
// scores (a dip) or only the caller's own test.
struct TurnedAwayLadder {
    int rungs;
    int passFrom;
    std::set<int> dips;
    std::set<int> unqualified;

    bool passes(int index) const {
        return index >= passFrom && !dips.contains(index) && !unqualified.contains(index);
    }
    static std::int64_t bytes(int index) { return 1000 + 100 * index; }

    // Searches the ladder; with `aheadWidth`, measures that many of the candidates the search
    // names ahead at once, recording each round.
    BalancedNext::Outcome search(std::vector<int>& asked, int aheadWidth = 0,
                                 std::vector<std::vector<int>>* rounds = nullptr) const {
        std::set<int> measuredAhead;
        BalancedNext::MeasureAhead ahead;
        if (aheadWidth > 0) {
            ahead = [&](const std::vector<int>& candidates) {
                ASSERT_FALSE(candidates.empty());
                if (measuredAhead.contains(candidates.front()))
                    return;
                std::vector<int> round(
                    candidates.begin(),
                    candidates.begin() +
                        std::min<std::ptrdiff_t>(aheadWidth, std::ssize(candidates)));
                measuredAhead.insert(round.begin(), round.end());
                rounds->push_back(round);
            };
        }
        return BalancedNext::search(
            constantRule(rungs), 1'000'000, [&](int index) { return !unqualified.contains(index); },
            [&](int index) -> std::optional<Measured> {
                asked.push_back(index);
                if (aheadWidth > 0 && asked.size() > 3) {
                    EXPECT_TRUE(measuredAhead.contains(index)) << index;
                }
                bool scores = index >= passFrom && !dips.contains(index);
                return Measured{bytes(index), scores ? 0.5 : 2.0, scores ? 90.0 : 70.0};
            },
            ahead);
    }
};

std::vector<TurnedAwayLadder> turnedAwayLadders() {
    std::vector<TurnedAwayLadder> ladders;
    for (int rungs = 3; rungs <= 40; ++rungs) {
        for (int passFrom = 0; passFrom <= rungs; ++passFrom) {
            ladders.push_back({rungs, passFrom, {}, {}});
            ladders.push_back({rungs, passFrom, {rungs - 1}, {}});
            ladders.push_back({rungs, passFrom, {}, {rungs - 1}});
            ladders.push_back({rungs, passFrom, {0}, {}});
        }
    }
    return ladders;
}

TEST(BalancedNext, ChoosesWhatBisectionChoosesWhenAFeatureRungIsTurnedAway) {
    // The heaviest of 38 rungs alone turned away, for its full-frame score or a dip.
    for (TurnedAwayLadder ladder :
         {TurnedAwayLadder{38, 26, {}, {37}}, TurnedAwayLadder{38, 26, {37}, {}}}) {
        std::vector<int> asked;
        EXPECT_EQ(ladder.search(asked).chosen, 26);
    }
    for (const auto& ladder : turnedAwayLadders()) {
        SCOPED_TRACE(::testing::Message()
                     << ladder.rungs << " rungs passing from " << ladder.passFrom
                     << (ladder.dips.empty() ? "" : ", a dip")
                     << (ladder.unqualified.empty() ? "" : ", one turned away"));
        std::vector<int> asked;
        EXPECT_EQ(ladder.search(asked).chosen,
                  plainBisection(
                      ladder.rungs, [&](int index) { return ladder.passes(index); },
                      TurnedAwayLadder::bytes));
    }
}

TEST(BalancedNext, RungsMeasuredAheadChangeNothingButTheRounds) {
    for (const auto& ladder : turnedAwayLadders()) {
        SCOPED_TRACE(::testing::Message()
                     << ladder.rungs << " rungs passing from " << ladder.passFrom);
        std::vector<int> alone;
        const auto expected = ladder.search(alone);
        for (int width : {2, 3}) {
            std::vector<int> asked;
            std::vector<std::vector<int>> rounds;
            EXPECT_EQ(ladder.search(asked, width, &rounds), expected);
            EXPECT_EQ(asked, alone);
        }
    }
}

// On ladders whose scores climb smoothly, as photographs' do, the rungs guessed ahead are
// mostly the ones the search then asks for.
TEST(BalancedNext, RoundsOfThreeCutTheLoneRungsOnSmoothLadders) {
    int lone = 0;
    int rounds = 0;
    for (int rungs = 10; rungs <= 40; rungs += 3) {
        for (double goal = 52; goal < 90; goal += 1.5) {
            auto scores = [rungs](int index) {
                const double along = std::sqrt(static_cast<double>(index) / (rungs - 1));
                return Measured{1000 + 100 * index, 3.0 - 2.5 * along, 50 + 40 * along};
            };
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
                return std::pair(outcome, asked);
            };
            std::set<int> ahead;
            int made = 0;
            const auto alone = search(nullptr);
            const auto inRounds = search([&](const std::vector<int>& candidates) {
                if (ahead.contains(candidates.front()))
                    return;
                ++made;
                ahead.insert(
                    candidates.begin(),
                    candidates.begin() + std::min<std::ptrdiff_t>(3, std::ssize(candidates)));
            });
            EXPECT_EQ(inRounds, alone);
            lone += static_cast<int>(alone.second.size()) - 3;
            rounds += made;
        }
    }
    // 575 rounds for 929 rungs when this was written.
    EXPECT_LE(rounds * 10, lone * 7) << rounds << " rounds for " << lone << " rungs";
}

TEST(BalancedNext, ChoosesTheLightestPassingRungLowerIndexOnTies) {
    FakeLadder heavierIsLighter{4, [](int index) { return index == 9 ? 10 : 1000; }};
    EXPECT_EQ(heavierIsLighter.search(constantRule(10)).chosen, 9);

    FakeLadder tie{4, [](int) { return 500; }};
    EXPECT_EQ(tie.search(constantRule(10)).chosen, 4);
}

TEST(BalancedNext, StopsWhenARungCannotBeMeasured) {
    auto measureUntil = [](int calls) {
        return [calls, made = 0](int index) mutable -> std::optional<Measured> {
            if (made++ == calls)
                return std::nullopt;
            return Measured{1000 - index, index >= 4 ? 0.5 : 2.0, index >= 4 ? 90.0 : 70.0};
        };
    };
    auto yes = [](int) { return true; };
    auto early = BalancedNext::search(constantRule(10), 100, yes, measureUntil(2));
    EXPECT_EQ(early,
              (BalancedNext::Outcome{
                  std::nullopt, std::nullopt, {{0, {1000, 2.0, 70}}, {5, {995, 0.5, 90}}}, true}));

    auto late = BalancedNext::search(constantRule(10), 100, yes, measureUntil(4));
    EXPECT_TRUE(late.stopped);
    EXPECT_TRUE(late.target);
    EXPECT_EQ(late.chosen, 9);  // the lightest of 4, 5 and 9

    int calls = 0;
    auto none = BalancedNext::search(constantRule(2), 100, yes, [&](int) {
        ++calls;
        return std::optional<Measured>();
    });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(none, (BalancedNext::Outcome{std::nullopt, std::nullopt, {}, false}));

    EXPECT_THROW(BalancedNext::search(constantRule(5), 100, yes,
                                      [](int) -> std::optional<Measured> {
                                          throw std::runtime_error("judge crashed");
                                      }),
                 std::runtime_error);
}

TEST(BalancedNext, PredictsTheTargetFromTheLadder) {
    Measured lightest{100'000, 0, 60}, middle{200'000, 0, 75}, heaviest{400'000, 0, 85};
    auto features = BalancedNext::features(lightest, middle, heaviest, 1'000'000);
    EXPECT_EQ(features[0], 1.0);
    EXPECT_NEAR(features[1], 0.470004, 1e-6);
    EXPECT_EQ(features[2], 75);
    EXPECT_NEAR(features[3], 18.033688, 1e-6);

    Rule rule{{60, 70, 80}, {10, 2, 0.8, 0.1}, {1.5, 0.2, -0.01, 0}, 1, 1.1, 70};
    auto target = BalancedNext::target(rule, features);
    EXPECT_NEAR(target.ssimulacra2, 73.743376, 1e-6);
    EXPECT_NEAR(target.butteraugli, 0.928401, 1e-6);
    rule.floor = 80;
    EXPECT_EQ(BalancedNext::target(rule, features).ssimulacra2, 80);
    rule.margin = NAN;
    EXPECT_EQ(BalancedNext::target(rule, features).ssimulacra2, 80);

    // An empty lightest copy and an empty image count as one byte and one pixel.
    auto degenerate = BalancedNext::features({0, 0, 60}, {1, 0, 70}, {8, 0, 80}, 0);
    EXPECT_NEAR(degenerate[1], std::log(8.0), 1e-12);
    EXPECT_NEAR(degenerate[3], 20 / std::log(8.0), 1e-9);
    auto flat = BalancedNext::features({100, 0, 60}, {100, 0, 70}, {100, 0, 80}, 100);
    EXPECT_NEAR(flat[3], 20 / 0.000001, 1e-3);

    EXPECT_EQ(BalancedNext::featureIndices(constantRule(10)), (std::array<int, 3>{0, 5, 9}));
    BalancedNext::Target goal{80, 1.0};
    EXPECT_TRUE(goal.isMet({1, 1.0, 80}));
    EXPECT_FALSE(goal.isMet({1, NAN, 90}));
    EXPECT_FALSE(goal.isMet({1, 0.5, NAN}));
}

const char* validRules(const char* origin) {
    static std::string text;
    text = std::string(R"({"schema": 1, "extra": true, "provenance": {"origin": ")") + origin +
           R"("}, "rules": {"jpeg": {"settings": [60, 80, 95], "ssimulacra2Weights": [80],
           "butteraugliWeights": [1.0, 0], "margin": 0, "factor": 1.5, "floor": 75.5,
           "unknown": "ignored"}}})";
    return text.c_str();
}

TEST(BalancedNext, DecodesOnlyACompleteRulesFile) {
    auto rules = BalancedNext::decode(validRules("test"));
    EXPECT_EQ(rules.schema, 1);
    EXPECT_EQ(rules.provenance.at("origin"), "test");
    EXPECT_EQ(rules.rules.at("jpeg"), (Rule{{60, 80, 95}, {80}, {1.0, 0}, 0, 1.5, 75.5}));
    EXPECT_EQ(BalancedNext::decode(BalancedNext::encode(rules)), rules);

    const char* rule = R"("settings": [60, 80, 95], "ssimulacra2Weights": [80],
        "butteraugliWeights": [1], "margin": 0, "factor": 1)";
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
    std::size_t last = 0;
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        auto at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, last);
        last = at;
    }
}

TEST(BalancedNext, LoadsTheFirstAcceptableFileBesideTheProgram) {
    testing::TemporaryFolder root;
    auto executable = root / "Helpers/VeltrinWorker";
    auto inResources = root / "Resources/balanced-next-rules.json";
    auto beside = root / "Helpers/balanced-next-rules.json";
    auto fromEnvironment = root / "elsewhere.json";
    std::filesystem::create_directories(root / "Resources");
    std::filesystem::create_directories(root / "Helpers");
    std::string schema2 = validRules("schema 2");
    schema2.replace(schema2.find("1"), 1, "2");
    std::string noFloor = validRules("no floor");
    noFloor.replace(noFloor.find(R"("floor")"), 7, R"("flour")");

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
            std::filesystem::remove(path);
            if (text)
                testing::writeFile(path, *text);
        };
        place(inResources, c.resources);
        place(beside, c.beside);
        place(fromEnvironment, c.environment);
        auto environment = fromEnvironment.string();
        auto rules = BalancedNext::load(
            executable,
            c.environmentSet ? std::optional<std::string_view>(environment) : std::nullopt,
            contentsOf);
        EXPECT_EQ(rules ? std::optional(rules->provenance.at("origin")) : std::nullopt, c.origin);
    }
}

}  // namespace
}  // namespace veltrin
