/*
 * Checks, with tables of inputs and expected counts, how many processors a job may use. A text
 * setting is parsed to an optional number that can lower the processor count but not raise it, the
 * count is divided between lanes, and a worker's share is written into the environment it
 * inherits. The three steps keep one floor: the result is at least one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltrinCore/protocol/JobCores.h"

namespace veltrin {
namespace {

TEST(JobCores, TheSettingMayOnlyLowerTheProcessors) {
    struct Case {
        int processors;
        std::optional<std::string_view> setting;
        int cores;
    } cases[] = {
        {8, std::nullopt, 8}, {8, "2", 2},  {8, "8", 8},   {8, "16", 8},
        {8, "0", 8},          {8, "-3", 8}, {8, "2.5", 8}, {8, " 2", 8},
        {8, "2 ", 8},         {8, "", 8},   {8, "two", 8}, {2, "4", 2},
        {0, std::nullopt, 1}, {0, "3", 1},  {1, "1", 1},   {8, "99999999999", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.processors) + " processors, setting " +
                     std::string(c.setting.value_or("<unset>")));
        // Text that does not parse as a whole number becomes nullopt here, so "2.5" and " 2" both
        // leave 8 processors at 8.
        EXPECT_EQ(JobCores::fromSetting(
                      c.processors, c.setting ? JobCores::parsedSetting(*c.setting) : std::nullopt),
                  c.cores);
    }
}

TEST(JobCores, EachLaneGetsAnEvenShareOfAtLeastOne) {
    // The division rounds down, so 8 processors over 3 lanes give 2. One processor over 4 lanes is
    // raised to 1, and zero lanes count as one.
    struct Case {
        int processors;
        int lanes;
        int share;
    } cases[] = {{8, 1, 8}, {8, 2, 4}, {8, 3, 2}, {2, 2, 1}, {1, 4, 1}, {3, 2, 1}, {8, 0, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.processors) + " processors, " + std::to_string(c.lanes) +
                     " lanes");
        EXPECT_EQ(JobCores::perLane(c.processors, c.lanes), c.share);
    }
}

TEST(JobCores, AWorkerGetsItsShareUnlessItsEnvironmentAlreadyGaveFewer) {
    using Environment = std::vector<std::string>;
    // The lists are compared in order: a rewritten entry leaves its old place and goes to the end,
    // while a smaller one stays where it was.
    struct Case {
        const char* name;
        Environment inherited;
        int cores;
        Environment expected;
    } cases[] = {
        {"added", {"HOME=/root", "PATH=/bin"}, 4, {"HOME=/root", "PATH=/bin", "VELTRIN_CORES=4"}},
        {"a larger setting is lowered", {"VELTRIN_CORES=6", "A=1"}, 4, {"A=1", "VELTRIN_CORES=4"}},
        {"a smaller setting stays", {"VELTRIN_CORES=2"}, 4, {"VELTRIN_CORES=2"}},
        {"an unreadable setting is replaced", {"VELTRIN_CORES=lots"}, 3, {"VELTRIN_CORES=3"}},
        {"a similar name is kept",
         {"VELTRIN_CORES_X=1"},
         2,
         {"VELTRIN_CORES_X=1", "VELTRIN_CORES=2"}},
        {"no share below one", {}, 0, {"VELTRIN_CORES=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JobCores::withCores(c.inherited, c.cores), c.expected);
    }
}

}  // namespace
}  // namespace veltrin
