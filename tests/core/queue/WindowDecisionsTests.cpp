/*
 * Checks decisions behind a list of rows: where the focus goes after a removal or an arrow key,
 * and which arriving paths are taken. The focus functions keep no state and work from the ids they
 * are given, while the arrivals remember paths with their times between calls. Times are passed in
 * as seconds, so no test has to wait.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/queue/RecentArrivals.h"
#include "VeltrinCore/queue/rows/RowFocus.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin {
namespace {

TEST(RowFocus, FollowsRemovedRows) {
    const auto a = randomUUID(), b = randomUUID(), c = randomUUID();
    const std::vector<UUID> all{a, b, c};
    struct Case {
        const char* name;
        std::optional<UUID> focused;
        std::vector<UUID> after;
        std::optional<UUID> expected;
    } cases[] = {
        {"middle removed: the next row", b, {a, c}, c},
        {"last removed: the new last row", c, {a, b}, b},
        {"only row removed: none", a, {}, std::nullopt},
        {"another row removed: stays", a, {a, c}, a},
        {"no focus", std::nullopt, {a}, std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(RowFocus::afterChange(each.focused, all, each.after), each.expected);
    }
    // An id that was not in the old list has no place to move on from, so it is kept.
    const auto stranger = randomUUID();
    EXPECT_EQ(RowFocus::afterChange(stranger, all, {a}), stranger);
}

TEST(RowFocus, ArrowKeysStayInTheList) {
    const auto a = randomUUID(), b = randomUUID(), c = randomUUID();
    const std::vector<UUID> ids{a, b, c};
    // Without a focus, or with an id not in the list, either arrow key would have nothing to count
    // from, so the first row is taken.
    EXPECT_EQ(RowFocus::moved(ids, std::nullopt, -1), a);
    EXPECT_EQ(RowFocus::moved(ids, c, 1), c);
    EXPECT_EQ(RowFocus::moved(ids, a, -1), a);
    EXPECT_EQ(RowFocus::moved(ids, a, 1), b);
    EXPECT_EQ(RowFocus::moved(ids, randomUUID(), 1), a);
    EXPECT_EQ(RowFocus::moved({}, b, 1), b);
}

TEST(RecentArrivals, DropsASecondArrivalWithinTwoSecondsAndStaysBounded) {
    RecentArrivals recent;
    EXPECT_EQ(recent.accept({"/in/a.png", "/in/b.png"}, 10).size(), 2u);
    EXPECT_EQ(recent.accept({"/in/a.png", "/in/c.png"}, 11.5),
              std::vector<std::filesystem::path>{"/in/c.png"});
    // Only 1.5 seconds after the refused arrival but 3 after the accepted one: a refusal does not
    // renew the wait.
    EXPECT_EQ(recent.accept({"/in/a.png"}, 13).size(), 1u);

    // All paths differ and share one time, so none can expire and only the capacity bounds the
    // memory.
    for (int i = 0; i < 5000; ++i)
        recent.accept({"/in/" + std::to_string(i) + ".png"}, 20);
    EXPECT_LE(recent.size(), RecentArrivals::capacity);
    // Even an empty arrival drops the expired paths.
    recent.accept({}, 30);
    EXPECT_EQ(recent.size(), 0u);
}

}  // namespace
}  // namespace veltrin
