/*
 * Checks the rules by which a JPEG copy is chosen on its full-frame quality, with fake
 * measurements in place of real encoding. The first tests fix the limits on score, distance and
 * picture size. The later ones drive two searches over quality numbers, one refining between a
 * rejected and a passing quality, the other looking for a copy smaller than an incumbent. Both ask
 * a callback whether time remains and call another to measure, and the recorded qualities show the
 * exact order of probes. Ordinary errors are absorbed by the searches, while cancellation and
 * deadline stops must reach the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"

namespace veltrin {
namespace {

namespace jgq = JPEGGlobalQuality;
using BalancedNext::Measured;
using BalancedNext::Target;
constexpr double infinity = std::numeric_limits<double>::infinity();

// Both limits are inclusive, 85 for the score and 2.0 for the distance. A missing, infinite or NaN
// value is refused, never read as a pass.
TEST(JPEGGlobalQuality, AcceptsAFiniteFullFrameScoreFrom85AndADistanceUpTo2) {
    EXPECT_TRUE(jgq::accepts(85));
    EXPECT_FALSE(jgq::accepts(84.999));
    EXPECT_FALSE(jgq::accepts(std::nullopt));
    EXPECT_FALSE(jgq::accepts(infinity));
    EXPECT_FALSE(jgq::accepts(NAN));
    EXPECT_TRUE(jgq::admits(2.0, 85));
    EXPECT_FALSE(jgq::admits(2.0000001, 99));
    EXPECT_FALSE(jgq::admits(1, std::nullopt));
    EXPECT_FALSE(jgq::admits(std::nullopt, 99));
    EXPECT_FALSE(jgq::admits(NAN, 99));

    EXPECT_EQ(jgq::ceiled({80, 3.1}), (Target{80, 2.0}));
    EXPECT_EQ(jgq::ceiled({80, 1.2}), (Target{80, 1.2}));
    // A plain minimum could turn NaN into 2.0 and make an unusable target look valid, so NaN has
    // to survive.
    EXPECT_TRUE(std::isnan(jgq::ceiled({80, NAN}).butteraugli));
    EXPECT_EQ(jgq::maximumPixels, 14'583'333);
}

TEST(JPEGGlobalQuality, ReportsARungThatOnlyTheCeilingTurnedAway) {
    Target target{80, 3.0};
    // Each entry holds bytes, distance and score. Rung 1 meets the target with 2.5 against 3.0 and
    // 90 against 80, and its full-frame score of 90 passes too, so only the ceiling of 2.0 stands
    // in its way.
    std::map<int, Measured> measured{{0, {100, 4.0, 70}}, {1, {200, 2.5, 90}}};
    EXPECT_TRUE(jgq::ceilingRejected(target, measured, {{1, 90}}));
    EXPECT_FALSE(jgq::ceilingRejected(target, measured, {{0, 90}}));  // rung 1 unscored
    EXPECT_FALSE(jgq::ceilingRejected(target, measured, {{1, 80}}));
    // At distance 1.5 the rung is under the ceiling, so the ceiling turned nothing away.
    EXPECT_FALSE(jgq::ceilingRejected(target, {{1, {200, 1.5, 90}}}, {{1, 90}}));
    // A score of 90 misses the target of 95, so the rung would have failed without the ceiling as
    // well.
    EXPECT_FALSE(jgq::ceilingRejected({95, 3.0}, measured, {{1, 90}}));
}

// Each side must be at least 8. The limit is not on the plain product alone: 3777 x 3777 is
// 14265729 pixels, below maximumPixels, and is still refused.
TEST(JPEGGlobalQuality, MeasuresOnlyWhatFitsTheJudgesMemory) {
    struct Case {
        std::int64_t width, height;
        bool fits;
    } cases[] = {{8, 8, true},          {7, 100, false},    {3776, 3776, true},
                 {3777, 3777, false},   {4000, 3000, true}, {6000, 4000, false},
                 {14'583'333, 8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(jgq::canMeasure(c.width, c.height), c.fits);
    }
    // With no first value the second one is the bound.
    EXPECT_EQ(jgq::competitionBound(std::nullopt, 5000), 5000);
    EXPECT_EQ(jgq::competitionBound(4000, 5000), 4000);
}

// The search halves the gap between the highest rejected and the lowest passing quality. From 80
// and 88 it probes 84, which passes, then 82 and 83, which fail, and stops with no number left
// between 83 and 84. A pass that is not smaller still narrows the gap but leaves the earlier
// result in place, as the equal-size case shows.
TEST(JPEGGlobalQuality, RefinesBetweenARejectedAndAPassingQuality) {
    struct Case {
        const char* name;
        int rejected;
        std::int64_t bytesAt84;
        bool canProbe;
        std::vector<int> probes;
        // Quality, bytes, and whether the search was cut short for lack of time. With 87 and 88
        // there is nothing to probe, so the last is false.
        jgq::Refinement result;
    } cases[] = {
        {"smaller copy found", 80, 700, true, {84, 82, 83}, {84, 700, false}},
        {"equal size keeps the earlier", 80, 900, true, {84, 82, 83}, {88, 900, false}},
        {"no time at all", 80, 700, false, {}, {88, 900, true}},
        {"nothing between", 87, 700, true, {}, {88, 900, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> probes;
        auto result = jgq::refine(
            c.rejected, 88, 900, [&] { return c.canProbe; },
            [&](int q) -> std::optional<std::int64_t> {
                probes.push_back(q);
                // An empty result means that the quality was measured and rejected, so the search
                // moves up.
                if (q < 84)
                    return std::nullopt;
                return c.bytesAt84;
            });
        EXPECT_EQ(probes, c.probes);
        EXPECT_EQ(result, c.result);
    }
}

// How a measurement fails: with an error of its own, cancelled, or stopped by the job's deadline,
// which throws what is no std::exception so that no handler of failed measurements takes it.
enum class Failure { error, cancel, stop };
struct Stopped {};

// Every path throws, so callers need no return value after a call to it.
[[noreturn]] void fail(Failure failure) {
    if (failure == Failure::cancel)
        throw CancellationError();
    if (failure == Failure::stop)
        throw Stopped();
    throw std::runtime_error("encoder crashed");
}

TEST(JPEGGlobalQuality, RefinementLetsOnlyCancellationAndStopsOut) {
    auto failingAt = [](int failing, Failure failure) {
        return [=](int q) -> std::optional<std::int64_t> {
            if (q == failing)
                fail(failure);
            return 500;
        };
    };
    auto yes = [] { return true; };
    // The error at 82 counts as a rejection, so the search goes on to 83. That copy has 500 bytes
    // as well, not fewer, so 84 remains the result.
    EXPECT_EQ(jgq::refine(80, 88, 900, yes, failingAt(82, Failure::error)),
              (jgq::Refinement{84, 500, false}));
    EXPECT_THROW(jgq::refine(80, 88, 900, yes, failingAt(84, Failure::cancel)), CancellationError);
    EXPECT_THROW(jgq::refine(80, 88, 900, yes, failingAt(84, Failure::stop)), Stopped);
}

// Competitors whose crops pass from quality 80; sizes grow with quality.
struct FakeCompetitor {
    std::optional<double> global = 90;
    bool validated = true;
    std::vector<int> calls;

    std::optional<jgq::Competitor> operator()(int q) {
        calls.push_back(q);
        // Below 80 the distance of 4.0 misses the target of 3.0. From 80 on the crops pass, and
        // size is ten bytes per quality step, so 80 is the smallest passing copy at 800 bytes.
        return jgq::Competitor{{q * 10, q >= 80 ? 1.0 : 4.0, 90}, global, validated};
    }
};

TEST(JPEGGlobalQuality, ACompetitorWinsOnlyWhenStrictlySmaller) {
    struct Case {
        const char* name;
        std::int64_t incumbent;
        std::optional<double> global;
        bool validated;
        std::optional<int> winner;
    } cases[] = {
        {"smaller than the incumbent", 850, 90, true, 80},
        {"exactly the incumbent's size", 800, 90, true, std::nullopt},
        {"full frame too low", 850, 84, true, std::nullopt},
        {"failed the output checks", 850, 90, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCompetitor competitor{c.global, c.validated, {}};
        // The lambda captures the competitor by reference, so the calls are recorded in this
        // object even if the callable itself is copied.
        auto winner = jgq::competingQuality(
            {80, 3.0}, c.incumbent, [] { return true; }, [&](int q) { return competitor(q); });
        EXPECT_EQ(winner, c.winner);
        // The search opens at 88 in every case, whatever the incumbent's size.
        EXPECT_EQ(competitor.calls.front(), 88);
    }
    FakeCompetitor passing;
    jgq::competingQuality(
        {80, 3.0}, 850, [] { return true; }, [&](int q) { return passing(q); });
    // After 88 passes and 73 fails, each probe is the rounded-down middle of the gap: 80 passes,
    // then 76, 78 and 79 fail and close it.
    EXPECT_EQ(passing.calls, (std::vector<int>{88, 73, 80, 76, 78, 79}));
}

TEST(JPEGGlobalQuality, CompetitionEndsOnAnUnusableTargetTimeOrErrorAndLetsStopsOut) {
    FakeCompetitor untouched;
    // An infinite distance limit ends the search before anything is measured, as the empty call
    // list shows.
    EXPECT_EQ(jgq::competingQuality(
                  {80, infinity}, 850, [] { return true; }, [&](int q) { return untouched(q); }),
              std::nullopt);
    EXPECT_TRUE(untouched.calls.empty());

    int asked = 0;
    FakeCompetitor timed;
    // Time is granted three times, once for each of 88, 73 and 80. Running out does not discard
    // what was found, so 80 still wins.
    EXPECT_EQ(jgq::competingQuality(
                  {80, 3.0}, 850, [&] { return asked++ < 3; }, [&](int q) { return timed(q); }),
              80);
    EXPECT_EQ(timed.calls, (std::vector<int>{88, 73, 80}));

    auto failing = [](Failure failure) {
        return [failure](int q) -> std::optional<jgq::Competitor> {
            // Quality 88 succeeds with 10 bytes, so a winner already exists when the second probe
            // fails. An ordinary error ends the search with that winner; the other two failures
            // discard it and propagate.
            if (q != 88)
                fail(failure);
            return jgq::Competitor{{10, 1.0, 90}, 90, true};
        };
    };
    EXPECT_EQ(jgq::competingQuality(
                  {80, 3.0}, 850, [] { return true; }, failing(Failure::error)),
              88);
    EXPECT_THROW(jgq::competingQuality(
                     {80, 3.0}, 850, [] { return true; }, failing(Failure::cancel)),
                 CancellationError);
    EXPECT_THROW(jgq::competingQuality(
                     {80, 3.0}, 850, [] { return true; }, failing(Failure::stop)),
                 Stopped);
}

// The flag separates a check that could not finish from one that finished and found no smaller
// copy. The wording is compared exactly.
TEST(JPEGGlobalQuality, ExplainsAKeptOriginal) {
    EXPECT_EQ(jgq::keptSentence(true),
              "Original kept · a full-frame JPEG quality check could not finish safely");
    EXPECT_EQ(jgq::keptSentence(false),
              "Original kept · no smaller JPEG copy met the full-frame quality limit");
}

}  // namespace
}  // namespace veltrin
