/*
 * Checks how a tracker turns successive snapshots of job outcomes into one activity: resting,
 * working, or reacting with a reaction and a batch number. Each snapshot is the whole list, so a
 * job missing from the next update counts as removed. Two further tests cover the steps beside the
 * tracker: choosing a reaction from outcomes, and reducing jobs to one outcome per identifier.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/mascot/DozActivityTracker.h"

namespace veltrin {

// GoogleTest finds this printer by argument-dependent lookup, so it stays outside the unnamed
// namespace below.
void PrintTo(const DozActivity& activity, std::ostream* out) {
    switch (activity.kind()) {
        case DozActivity::Kind::resting:
            *out << "resting";
            return;
        case DozActivity::Kind::working:
            *out << "working";
            return;
        case DozActivity::Kind::reacting:
            *out << "reacting(" << static_cast<int>(*activity.reaction()) << ", batch "
                 << *activity.batch() << ")";
    }
}

namespace {

using Outcomes = std::unordered_map<UUID, FileOutcome>;
using enum FileOutcome;

const UUID a = *UUID::fromString("00000000-0000-4000-8000-00000000000A");
const UUID b = *UUID::fromString("00000000-0000-4000-8000-00000000000B");

// Each row starts a new tracker, and only the activity after its last update is compared. Where b
// joins late, a is done at the second update but b is still pending, so the batch settles at the
// third and is still batch 1.
TEST(DozActivityTracker, FollowsTheListThroughBatches) {
    struct Case {
        const char* name;
        std::vector<Outcomes> updates;
        DozActivity last;
    } cases[] = {
        {"empty list on a new tracker", {{}}, DozActivity::resting()},
        {"one job made lighter",
         {{{a, pending}}, {{a, lighter}}},
         DozActivity::reacting(DozReaction::celebrate, 1)},
        {"a problem outweighs a lighter copy",
         {{{a, pending}}, {{a, pending}, {b, pending}}, {{a, problem}, {b, lighter}}},
         DozActivity::reacting(DozReaction::concern, 1)},
        {"a job added while working joins the batch",
         {{{a, pending}}, {{a, alreadySmall}, {b, pending}}, {{a, alreadySmall}, {b, lighter}}},
         DozActivity::reacting(DozReaction::celebrate, 1)},
        {"only cancelled jobs", {{{a, pending}}, {{a, canceled}}}, DozActivity::resting()},
        {"all jobs removed while pending", {{{a, pending}}, {}}, DozActivity::resting()},
        {"a reaction stays while the pending set is unchanged",
         {{{a, pending}}, {{a, alreadySmall}}, {{a, lighter}}},
         DozActivity::reacting(DozReaction::shrug, 1)},
        {"a reaction ends when the list empties",
         {{{a, pending}}, {{a, alreadySmall}}, {}},
         DozActivity::resting()},
        {"new work after a reaction",
         {{{a, pending}}, {{a, lighter}}, {{a, lighter}, {b, pending}}},
         DozActivity::working()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DozActivityTracker tracker;
        for (const auto& update : c.updates)
            tracker.update(update);
        EXPECT_EQ(tracker.activity(), c.last);
    }
}

// Cancelling a uses up batch 1 without a reaction, so b's lighter copy is reported as batch 2.
TEST(DozActivityTracker, EverySettleCountsEvenWithoutReaction) {
    DozActivityTracker tracker;
    tracker.update({{a, pending}});
    EXPECT_EQ(tracker.activity(), DozActivity::working());
    tracker.update({{a, canceled}});
    EXPECT_EQ(tracker.activity(), DozActivity::resting());
    tracker.update({{a, canceled}, {b, pending}});
    tracker.update({{a, canceled}, {b, lighter}});
    EXPECT_EQ(tracker.activity(), DozActivity::reacting(DozReaction::celebrate, 2));
}

// A problem outweighs lighter, and lighter outweighs alreadySmall: one problem beside two lighter
// files still gives concern. Cancelled and pending outcomes give no reaction here.
TEST(DozReaction, SettledReaction) {
    struct Case {
        std::vector<FileOutcome> outcomes;
        std::optional<DozReaction> reaction;
    } cases[] = {
        {{lighter, alreadySmall}, DozReaction::celebrate},
        {{alreadySmall, canceled}, DozReaction::shrug},
        {{lighter, lighter, problem}, DozReaction::concern},
        {{canceled, pending}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.outcomes.size()));
        EXPECT_EQ(settledReaction(c.outcomes), c.reaction);
    }
}

TEST(FileOutcome, TheLaterOfTwoJobsWithOneIdentifierWins) {
    Job first(a, "/photos/a.png");
    Job second(a, "/photos/a.png");
    // Only the state differs between the two jobs for a. If the first one won, a would come out as
    // pending, like b.
    second.state = JobState::failed;
    Job other(b, "/photos/b.png");
    EXPECT_EQ(outcomes({first, second, other}), (Outcomes{{a, problem}, {b, pending}}));
}

}  // namespace
}  // namespace veltrin
