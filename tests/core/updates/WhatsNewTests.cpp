/*
 * Checks which release notes a launch shows, how they are grouped, and how the notes and the
 * recorded build are read. Notes are picked by a range of builds and merged into one entry per
 * version. A WhatsNew made at launch weighs the previous build against the running one and chooses
 * a sheet, a pill or nothing. The menu then reuses that launch's versions, or falls back to the
 * running version's notes when the launch had none.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/updates/WhatsNew.h"

namespace veltrin {
namespace {

// Makes a note with one highlight whose detail follows from its title, so comparing titles is
// enough to tell notes apart.
ReleaseNote note(std::string version, std::string build, std::string highlight,
                 std::vector<std::string> smaller = {}) {
    return {std::move(version),
            std::move(build),
            {{highlight, highlight + " detail"}},
            std::move(smaller)};
}

std::vector<std::string> titles(const WhatsNewVersion& version) {
    std::vector<std::string> result;
    for (const auto& highlight : version.highlights)
        result.push_back(highlight.title);
    return result;
}

// Builds 40 and 41 share version 2.0, so an update from 40 cuts through the middle of a version.
const std::vector<ReleaseNote> notes = {
    note("2.0", "40", "forty"),
    note("2.0", "41", "forty-one", {"small 41"}),
    note("2.1", "42", "forty-two"),
};

// The previous build itself is left out: "forty" was already there before the update, so 2.0 shows
// just what build 41 added.
TEST(WhatsNew, UpdateFrom40To42GroupsNewestVersionFirst) {
    const WhatsNew launch(40, true, 42, notes, false);
    EXPECT_EQ(launch.presentation, WhatsNewPresentation::sheet);
    ASSERT_EQ(launch.versions.size(), 2u);
    EXPECT_EQ(launch.versions[0].version, "2.1");
    EXPECT_EQ(titles(launch.versions[0]), std::vector<std::string>{"forty-two"});
    EXPECT_EQ(launch.versions[1].version, "2.0");
    EXPECT_EQ(titles(launch.versions[1]), std::vector<std::string>{"forty-one"});
    EXPECT_EQ(launch.versions[1].smaller, std::vector<std::string>{"small 41"});
}

// Both ends of the range count, 41 and 43. Builds that are not plain numbers ("41a", empty, or
// with a space in front) are skipped, but "+42" reads as 42. Notes of the same build keep their
// order in the list, so b stays before c.
TEST(WhatsNew, MergesOneVersionNewestBuildFirstAndSkipsOddBuilds) {
    const std::vector<ReleaseNote> mixed = {
        note("2.0", "41", "a"),   note("2.0", "43", "b"),       note("2.0", "41a", "odd"),
        note("2.0", "", "empty"), note("2.0", " 41", "spaced"), note("2.0", "+42", "plus"),
        note("2.0", "43", "c"),
    };
    const auto versions = WhatsNew::versionsIn(mixed, 41, 43);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(titles(versions[0]), (std::vector<std::string>{"b", "c", "plus", "a"}));
}

// A missing previous build means either a first run, which shows nothing, or an app that ran
// before builds were recorded, which shows one version instead of two. Opening with files turns
// the sheet into a pill with the same versions.
TEST(WhatsNew, LaunchDecisions) {
    struct Case {
        const char* name;
        std::optional<long long> previous;
        bool ranBefore;
        bool withFiles;
        WhatsNewPresentation presentation;
        std::size_t versions;
    } cases[] = {
        {"same build", 42, true, false, WhatsNewPresentation::nothing, 0},
        {"downgrade", 43, true, false, WhatsNewPresentation::nothing, 0},
        {"first run", std::nullopt, false, false, WhatsNewPresentation::nothing, 0},
        {"ran before recording", std::nullopt, true, false, WhatsNewPresentation::sheet, 1},
        {"update with files", 40, true, true, WhatsNewPresentation::pill, 2},
        {"same build with files", 42, true, true, WhatsNewPresentation::nothing, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WhatsNew launch(c.previous, c.ranBefore, 42, notes, c.withFiles);
        EXPECT_EQ(launch.presentation, c.presentation);
        EXPECT_EQ(launch.versions.size(), c.versions);
    }
}

// The launch from 42 to 42 has nothing to show, so the menu falls back to version 2.1: builds 42
// and 5 are listed newest first, while 43 lies past the running build and 0 is not taken as a
// build.
TEST(WhatsNew, MenuShowsLaunchOrRunningVersionUpToItsBuild) {
    auto all = notes;
    all.push_back(note("2.1", "43", "future"));
    all.push_back(note("2.1", "0", "zero"));
    all.push_back(note("2.1", "5", "early"));
    const WhatsNew quiet(42, true, 42, all, false);
    const auto menu = WhatsNew::menu(quiet, 42, "2.1", all);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(titles(menu[0]), (std::vector<std::string>{"forty-two", "early"}));
    const WhatsNew updated(40, true, 42, all, false);
    EXPECT_EQ(WhatsNew::menu(updated, 42, "2.1", all), updated.versions);
}

// Accepts a whole number above zero, or text holding one with spaces or tabs around it. A newline
// is not trimmed, 12.5 is not rounded, and a value that does not fit gives no build instead of an
// error.
TEST(WhatsNew, RecordedBuild) {
    using nlohmann::json;
    struct Case {
        const char* name;
        json value;
        std::optional<long long> build;
    } cases[] = {
        {"nothing", json(), std::nullopt},
        {"zero", json(0), std::nullopt},
        {"integer", json(12), 12},
        {"negative text", json("-5"), std::nullopt},
        {"trailing space", json("12 "), 12},
        {"tab", json("\t12"), 12},
        {"newline", json("12\n"), std::nullopt},
        {"blank", json("  "), std::nullopt},
        {"date-like", json::object({{"date", 1}}), std::nullopt},
        {"floating", json(12.5), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WhatsNew::recordedBuild(c.value), c.build);
    }
}

TEST(WhatsNew, Texts) {
    EXPECT_EQ(WhatsNew::title("2.1"), "What's New in Veltrin 2.1");
    EXPECT_EQ(WhatsNew::pillTitle("2.1"), "What's new in 2.1");
}

TEST(ReleaseNote, DecodesFileAndRefusesWrongTypes) {
    // The unknown key "extra" is ignored, so a file may carry more than is read here.
    const auto decoded = ReleaseNote::decodeList(
        R"([{"version":"2.1","build":"42","extra":1,
             "highlights":[{"title":"T","detail":"D"}],"smaller":["s"]}])");
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], (ReleaseNote{"2.1", "42", {{"T", "D"}}, {"s"}}));
    // One thing is wrong in each: not a list, a build given as a number, no smaller list, a
    // highlight without detail, a number among the smaller items, and text that is not JSON. All
    // six have to end in the same DecodingError.
    const char* invalid[] = {
        "{}",
        "[{\"version\":\"2.1\",\"build\":42,\"highlights\":[],\"smaller\":[]}]",
        "[{\"version\":\"2.1\",\"build\":\"42\",\"highlights\":[]}]",
        "[{\"version\":\"2.1\",\"build\":\"42\",\"highlights\":[{\"title\":\"T\"}],"
        "\"smaller\":[]}]",
        "[{\"version\":\"2.1\",\"build\":\"42\",\"highlights\":[],\"smaller\":[3]}]",
        "not json",
    };
    for (const auto* text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ReleaseNote::decodeList(text), DecodingError);
    }
}

}  // namespace
}  // namespace veltrin
