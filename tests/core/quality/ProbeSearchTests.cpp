/*
 * Tests the generic probe search with an encoder that writes real files into a temporary folder
 * and advances a fake clock. Before each new encode the search asks a budget callback whether the
 * expected time fits; afterwards it keeps the lightest passing probe and deletes the other files.
 * The tests check the encoding order, the files left behind and what happens on refusal or
 * failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "TestSupport.h"
#include "VeltrinCore/quality/ProbeSearch.h"
#include "VeltrinPlatform/files/QuietRemoval.h"

namespace veltrin {
namespace {

struct Score {
    double value;
    bool operator==(const Score&) const = default;
};
using Search = ProbeSearch<Score>;

// An encoder that writes one file per quality (sizes growing with quality) and scores it as
// passing from `passFrom` upward; each probe takes one second of a fake clock.
struct FakeEncoder {
    std::filesystem::path folder;
    int passFrom;
    // Counted from 1; without a value the call counter is not advanced at all.
    std::optional<int> failAtCall;
    std::function<std::int64_t(int)> bytes = [](int q) { return q * 100; };
    double clock = 0;
    int calls = 0;

    // The callbacks capture this, so the encoder must stay alive and in place for as long as the
    // returned search is used.
    Search search(std::function<bool(double)> fits = [](double) { return true; }) {
        return Search(
            [](const Search::Scores& s) { return s && !s->empty() && s->front().value >= 1; },
            std::move(fits), [](double seconds) { return 2 * seconds; },
            [this](int q) { return encode(q); }, [this] { return clock; }, removeQuietly);
    }

    Probe<Score> encode(int quality) {
        if (failAtCall && ++calls == *failAtCall)
            throw std::runtime_error("encoder failed");
        clock += 1;
        auto file = folder / ("q" + std::to_string(quality) + ".jpeg");
        testing::writeFile(file, "jpeg");
        return {quality, std::vector<Score>{{quality >= passFrom ? 1.0 : 0.0}}, bytes(quality),
                file};
    }

    std::vector<std::string> filesLeft() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before comparison.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Without a start, 60–97 is halved at 78, which fails, then 88, 83 and 80 pass and 79 fails. A
// passing start is accepted after one probe, even at 50, outside the range. A failing start
// searches only above itself: 85 leads to 86–97, halved at 91, and at 97 nothing remains.
TEST(ProbeSearch, ProbesInOrderAndKeepsOnlyTheChosenFile) {
    struct Case {
        const char* name;
        std::optional<int> start;
        int passFrom;
        std::vector<int> encoded;
        std::optional<int> chosen;
    } cases[] = {
        {"no start", std::nullopt, 80, {78, 88, 83, 80, 79}, 80},
        {"passing start", 85, 80, {85}, 85},
        {"failing start", 85, 90, {85, 91, 88, 89, 90}, 90},
        {"failing start at the top", 97, 99, {97}, std::nullopt},
        {"start outside the range", 50, 30, {50}, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder folder;
        FakeEncoder encoder{folder.path(), c.passFrom, std::nullopt};
        auto search = encoder.search();
        auto result = search.search({60, 97}, c.start);
        EXPECT_EQ(search.encoded(), c.encoded);
        EXPECT_EQ(result.chosen ? std::optional(result.chosen->quality) : std::nullopt, c.chosen);
        std::vector<std::string> kept;
        if (c.chosen)
            kept.push_back("q" + std::to_string(*c.chosen) + ".jpeg");
        EXPECT_EQ(encoder.filesLeft(), kept);
        EXPECT_EQ(result.slowest, 1.0);
        // The reserve callback doubles the slowest probe: 2 × 1 s.
        EXPECT_EQ(search.budget().reserved(), 2.0);
        EXPECT_FALSE(search.stopped());
    }
}

// The first question comes before anything is timed, so its demand is 0; a refusal there gives an
// empty result rather than an error.
TEST(ProbeSearch, TheBudgetStopsProbingWithoutFailing) {
    testing::TemporaryFolder folder;
    FakeEncoder encoder{folder.path(), 80, std::nullopt};
    std::vector<double> demands;
    auto never = encoder.search([&](double demand) {
        demands.push_back(demand);
        return false;
    });
    auto nothing = never.search({60, 97}, std::nullopt);
    EXPECT_FALSE(nothing.chosen);
    EXPECT_EQ(nothing.slowest, 0);
    EXPECT_TRUE(never.stopped());
    EXPECT_EQ(demands, (std::vector<double>{0}));

    // Three probes fit (demand is then 1.5 × 1 s + 2 s reserve); the lightest passing is kept.
    int allowed = 3;
    // Answers yes three times. 78 fails, 88 and 83 pass, and the fourth question, for 80, is
    // refused, so 83 wins with 8,300 bytes against 8,800.
    auto limited = encoder.search([&](double) { return allowed-- > 0; });
    auto result = limited.search({60, 97}, std::nullopt);
    EXPECT_EQ(limited.encoded(), (std::vector<int>{78, 88, 83}));
    EXPECT_EQ(result.chosen->quality, 83);
    EXPECT_TRUE(limited.stopped());
    EXPECT_EQ(limited.budget().demand(), 3.5);
    EXPECT_EQ(encoder.filesLeft(), (std::vector<std::string>{"q83.jpeg"}));
}

TEST(ProbeSearch, ARefusedStartEndsWithNoProbe) {
    testing::TemporaryFolder folder;
    FakeEncoder encoder{folder.path(), 80, std::nullopt};
    // 85 would have passed, but a refused start is not encoded and no bisection follows it.
    auto refused = encoder.search([](double) { return false; });
    auto result = refused.search({60, 97}, 85);
    EXPECT_FALSE(result.chosen);
    EXPECT_TRUE(refused.encoded().empty());
    EXPECT_TRUE(refused.stopped());

    // A test that accepts an absent score still chooses among the probes already made: none.
    Search lenient([](const Search::Scores&) { return true; }, [](double) { return false; },
                   [](double s) { return s; }, [&](int q) { return encoder.encode(q); },
                   [&] { return encoder.clock; }, removeQuietly);
    EXPECT_FALSE(lenient.search({60, 97}, 85).chosen);
}

TEST(ProbeSearch, NeverEncodesAQualityTwiceNorAsksTheBudgetAboutIt) {
    testing::TemporaryFolder folder;
    FakeEncoder encoder{folder.path(), 80, std::nullopt};
    int fitsAsked = 0;
    auto search = encoder.search([&](double) {
        ++fitsAsked;
        return true;
    });
    // The start is probed first; the bisection of the whole range then reaches it again.
    search.searchLowest({78, 78});
    // The midpoint of 60–97 is 78 again. Its stored result is reused, so five encodes come with
    // exactly five budget questions.
    search.searchLowest({60, 97});
    EXPECT_EQ(search.encoded(), (std::vector<int>{78, 88, 83, 80, 79}));
    EXPECT_EQ(fitsAsked, 5);
}

TEST(ProbeSearch, ChoosesTheLightestPassingProbeLowerQualityOnTies) {
    testing::TemporaryFolder folder;
    // 88 weighs 10 bytes, so it beats 83 and 80, which also pass at 500.
    FakeEncoder encoder{folder.path(), 80, std::nullopt, [](int q) { return q == 88 ? 10 : 500; }};
    auto search = encoder.search();
    EXPECT_EQ(search.search({60, 97}, std::nullopt).chosen->quality, 88);

    // With equal sizes 88, 83 and 80 all pass, and 80 takes the tie.
    FakeEncoder ties{folder.path(), 80, std::nullopt, [](int) { return 500; }};
    auto tied = ties.search();
    EXPECT_EQ(tied.search({60, 97}, std::nullopt).chosen->quality, 80);
}

// The third encode, at 83, throws before it writes a file. 78 and 88 were finished, and both files
// must go, including the passing one, since no result reaches the caller to own it.
TEST(ProbeSearch, AFailingEncodeDeletesEveryProbeFile) {
    testing::TemporaryFolder folder;
    FakeEncoder encoder{folder.path(), 80, 3};
    auto search = encoder.search();
    EXPECT_THROW(search.search({60, 97}, std::nullopt), std::runtime_error);
    EXPECT_EQ(search.encoded(), (std::vector<int>{78, 88}));
    EXPECT_TRUE(encoder.filesLeft().empty());
}

}  // namespace
}  // namespace veltrin
