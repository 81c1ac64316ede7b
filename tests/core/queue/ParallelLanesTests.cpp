/*
 * Checks how many queue items may run side by side, which one starts next and how many cores it
 * gets. ParallelRules come from a small JSON text or from make; they turn the machine's memory
 * into a number of lanes and say which items must run alone. QueueLanes::next weighs those rules,
 * the running items, the scratch bytes held and the budget, and answers with a Step: start an
 * item, stay idle or wait for space. The queue tests share a fixture whose job list is in queue
 * order, so jobs must be added before next is asked.
 */
#include <gtest/gtest.h>

#include "QueueJobs.h"
#include "VeltrinCore/queue/ParallelRules.h"
#include "VeltrinCore/queue/QueueLanes.h"
#include "VeltrinCore/queue/WorkEstimate.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin {
namespace {

using test_jobs::job;

TEST(ParallelRules, DecodesOnlyValidFiles) {
    const auto four = ParallelRules::make(4, 1'000'000, 4'000'000'000);
    // Bad input is not repaired key by key: one wrong value makes the whole result serial(). The
    // limits are tried from both sides, with 0 and 5 lanes refused, and 2'000'000'000 bytes per
    // lane accepted but 1'999'999'999 not. Whole numbers may be written 1.0 or 1e6, while 2.5 is
    // refused, and the additional "provenance" key does no harm. Negative memory has its own case
    // because, read as unsigned, it would be a huge number well above the minimum.
    struct Case {
        const char* name;
        std::optional<std::string> bytes;
        ParallelRules expected;
    } cases[] = {
        {"no file", std::nullopt, ParallelRules::serial()},
        {"valid",
         R"({"schema":1,"imageJobsAtOnce":4,"exclusivePDFBytes":1000000,)"
         R"("memoryPerLaneBytes":4000000000,"provenance":"measured"})",
         four},
        {"whole numbers written with a fraction part",
         R"({"schema":1.0,"imageJobsAtOnce":4,"exclusivePDFBytes":1e6,)"
         R"("memoryPerLaneBytes":4000000000})",
         four},
        {"least memory per lane",
         R"({"schema":1,"imageJobsAtOnce":2,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
         ParallelRules::make(2, 0, 2'000'000'000)},
        {"schema 2",
         R"({"schema":2,"imageJobsAtOnce":2,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
         ParallelRules::serial()},
        {"no lanes",
         R"({"schema":1,"imageJobsAtOnce":0,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
         ParallelRules::serial()},
        {"five lanes",
         R"({"schema":1,"imageJobsAtOnce":5,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
         ParallelRules::serial()},
        {"negative PDF size",
         R"({"schema":1,"imageJobsAtOnce":2,"exclusivePDFBytes":-1,"memoryPerLaneBytes":2000000000})",
         ParallelRules::serial()},
        {"too little memory",
         R"({"schema":1,"imageJobsAtOnce":2,"exclusivePDFBytes":0,"memoryPerLaneBytes":1999999999})",
         ParallelRules::serial()},
        {"negative memory",
         R"({"schema":1,"imageJobsAtOnce":2,"exclusivePDFBytes":0,"memoryPerLaneBytes":-2000000000})",
         ParallelRules::serial()},
        {"fraction",
         R"({"schema":1,"imageJobsAtOnce":2.5,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
         ParallelRules::serial()},
        {"text value",
         R"({"schema":1,"imageJobsAtOnce":"2","exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})",
         ParallelRules::serial()},
        {"missing key", R"({"schema":1,"imageJobsAtOnce":2,"exclusivePDFBytes":0})",
         ParallelRules::serial()},
        {"not JSON", "{schema", ParallelRules::serial()},
        {"an array", "[1,2,3,4]", ParallelRules::serial()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParallelRules::decode(c.bytes), c.expected);
    }
}

TEST(ParallelRules, EncodesTheFourKeysInOrder) {
    const auto rules = ParallelRules::make(2, 5, 3'000'000'000);
    // Compared as text, so the order of the keys and the lack of spaces count too. Decoding the
    // result must then give equal rules back.
    EXPECT_EQ(rules.encoded(), R"({"schema":1,"imageJobsAtOnce":2,"exclusivePDFBytes":5,)"
                               R"("memoryPerLaneBytes":3000000000})");
    EXPECT_EQ(ParallelRules::decode(rules.encoded()), rules);
}

TEST(ParallelRules, LanesFollowMemory) {
    // Lanes are the memory divided by the memory per lane, rounded down and kept between 1 and the
    // limit of 4. So 8'589'934'592 / 4'000'000'000 gives 2, 34'359'738'368 would give 8 but stops
    // at 4, and 3'000'000'000 would give 0 but is raised to 1.
    const auto rules = ParallelRules::make(4, 0, 4'000'000'000);
    struct Case {
        std::uint64_t memory;
        int lanes;
    } cases[] = {
        {8'589'934'592, 2}, {17'179'869'184, 4}, {34'359'738'368, 4}, {3'000'000'000, 1}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory);
        EXPECT_EQ(rules.lanes(c.memory), c.lanes);
    }
    EXPECT_EQ(ParallelRules::serial().lanes(64'000'000'000), 1);
}

TEST(ParallelRules, VideosAndLargePDFsRunAlone) {
    // The PDF limit is inclusive: 999'999 bytes may share, 1'000'000 runs alone. An unknown size
    // counts as large, and ".PDF" counts like ".pdf".
    const auto rules = ParallelRules::make(4, 1'000'000, 4'000'000'000);
    auto small = job("/in/small.pdf");
    small.sourceBytes = 999'999;
    auto large = job("/in/large.PDF");
    large.sourceBytes = 1'000'000;
    const auto unknown = job("/in/unknown.pdf");
    const auto video = job("/in/clip.mov");
    const auto photo = job("/in/photo.png");
    // The vector holds copies, so the sizes have to be set before this line.
    const std::vector<Job> jobs{small, large, unknown, video, photo};
    EXPECT_FALSE(rules.runsAlone(WorkItem::job(small.id), jobs));
    EXPECT_TRUE(rules.runsAlone(WorkItem::job(large.id), jobs));
    // An alternative made from a large PDF is as exclusive as the job itself.
    EXPECT_TRUE(rules.runsAlone(WorkItem::of(large.id, Alternative::keepEditing), jobs));
    EXPECT_TRUE(rules.runsAlone(WorkItem::job(unknown.id), jobs));
    EXPECT_TRUE(rules.runsAlone(WorkItem::job(video.id), jobs));
    EXPECT_FALSE(rules.runsAlone(WorkItem::job(photo.id), jobs));
    // An id that is not in the list is taken to run alone, the cautious answer when nothing is
    // known about the item.
    EXPECT_TRUE(rules.runsAlone(WorkItem::job(randomUUID()), jobs));
    EXPECT_TRUE(ParallelRules::serial().runsAlone(WorkItem::job(small.id), jobs));
}

class QueueLanesTest : public ::testing::Test {
  protected:
    static constexpr std::int64_t budget = 1'500'000'000;
    const ParallelRules rules = ParallelRules::make(4, 1'000'000, 4'000'000'000);

    // Returns a copy. Later changes to the list do not reach it, so tests use it for its id and
    // change a state through jobs itself.
    Job add(const std::string& name, JobState state = JobState::queued) {
        jobs.push_back(job(name, state));
        return jobs.back();
    }
    ScratchBudget::Step next(std::vector<WorkItem> running, std::int64_t held = 0, int lanes = 4,
                             int processors = 8) const {
        // Cores takes the processors first and the lanes second, the reverse of this helper's own
        // parameters.
        return QueueLanes::next(jobs, running, held, budget, rules, {processors, lanes});
    }
    // An image measured at `pixels`.
    Job photo(const std::string& name, std::int64_t pixels, JobState state = JobState::queued) {
        auto made = add(name, state);
        // The estimate is set on the job in the list, which next reads, and then on the copy, so
        // that the two stay alike.
        jobs.back().expectedSeconds = WorkEstimate::seconds(WorkEstimate::Image{pixels});
        made.expectedSeconds = jobs.back().expectedSeconds;
        return made;
    }
    // Typed as Step so that it can be compared directly with what next returns.
    const ScratchBudget::Step idle = ScratchBudget::Idle{};

    static ScratchBudget::Step start(const Job& job) {
        return ScratchBudget::Start{WorkItem::job(job.id)};
    }

    std::vector<Job> jobs;
};

TEST_F(QueueLanesTest, ASecondLaneFitsTheBudgetAndAThirdDoesNot) {
    // Four lanes are open here, so it is the budget that refuses the third item. With one item
    // running, 300'000'000 held bytes still leave room for another and 400'000'000 do not. A
    // negative figure does not get in the way, and with a single lane the second item waits
    // however much space is free.
    auto a = add("a.png", JobState::running);
    auto b = add("b.png", JobState::running);
    auto c = add("c.png");
    EXPECT_EQ(next({WorkItem::job(a.id)}), start(c));
    EXPECT_EQ(next({WorkItem::job(a.id), WorkItem::job(b.id)}), idle);
    EXPECT_EQ(next({WorkItem::job(a.id)}, 400'000'000), idle);
    EXPECT_EQ(next({WorkItem::job(a.id)}, 300'000'000), start(c));
    EXPECT_EQ(next({WorkItem::job(a.id)}, -5), start(c));
    EXPECT_EQ(next({WorkItem::job(a.id)}, 0, 1), idle);
}

TEST_F(QueueLanesTest, NothingJoinsWorkThatRunsAlone) {
    auto video = add("clip.mp4", JobState::running);
    auto photo = add("photo.png");
    EXPECT_EQ(next({WorkItem::job(video.id)}), idle);
    // The video's state is still running, but the list of running items is empty, and that list is
    // what decides whether a lane is taken.
    EXPECT_EQ(next({}), start(photo));
    // A running item that is not in the job list counts as one that runs alone, so nothing may
    // join it.
    EXPECT_EQ(next({WorkItem::job(randomUUID())}), idle);
}

TEST_F(QueueLanesTest, WorkThatRunsAloneWaitsForEveryLaneAndNothingOvertakesIt) {
    auto photo = add("photo.png", JobState::running);
    auto video = add("clip.mp4");
    // This image could share a lane with the running photo. It must not be started ahead of the
    // video, or a steady flow of images could keep the video waiting for ever.
    add("later.png");
    EXPECT_EQ(next({WorkItem::job(photo.id)}), idle);
    jobs[0].state = JobState::ready;
    EXPECT_EQ(next({}), start(video));
}

TEST_F(QueueLanesTest, TheRunningItemIsNotStartedTwice) {
    auto photo = add("photo.png");
    // The job's state is still queued although its item is already running, so the item has to be
    // recognised by its id and passed over.
    EXPECT_EQ(next({WorkItem::job(photo.id)}), idle);
}

TEST_F(QueueLanesTest, OnlyAnIdleQueueWaitsForSpace) {
    auto photo = add("photo.png");
    // With 1'000'000'000 bytes held the photo does not fit. If nothing runs, the step names the
    // job that waits; once another item runs, the same shortage is plain idle.
    EXPECT_EQ(next({}, 1'000'000'000), ScratchBudget::Step{ScratchBudget::WaitForSpace{photo.id}});
    auto other = add("other.png", JobState::running);
    EXPECT_EQ(next({WorkItem::job(other.id)}, 1'000'000'000), idle);
}

TEST(QueueLanes, PhotosOfFourMegapixelsOrNotMeasuredYetAreHeavy) {
    struct Case {
        const char* name;
        const char* source;
        std::optional<std::int64_t> pixels;
        bool heavy;
    } cases[] = {
        {"12 MP", "/in/a.jpg", 12'000'000, true},
        {"4 MP", "/in/a.heic", 4'000'000, true},
        {"just under 4 MP", "/in/a.png", 3'999'999, false},
        {"not measured", "/in/a.webp", std::nullopt, true},
        {"a PDF not measured", "/in/a.pdf", std::nullopt, false},
        {"a video not measured", "/in/a.mp4", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = job(c.source);
        // Heaviness is read from the estimated seconds, not from a pixel count, so the case's
        // pixels are first turned into an estimate. Without one, an image counts as heavy, but a
        // PDF or a video does not.
        if (c.pixels)
            made.expectedSeconds = WorkEstimate::seconds(WorkEstimate::Image{*c.pixels});
        EXPECT_EQ(QueueLanes::isHeavyImage(made), c.heavy);
    }
}

TEST_F(QueueLanesTest, OnTwoProcessorsAHeavyPhotoRunsAloneOnBoth) {
    auto heavy = photo("heavy.jpg", 12'000'000, JobState::running);
    auto light = photo("light.png", 300'000, JobState::running);
    auto next12 = photo("next.jpg", 12'000'000);
    // Two lanes on two processors with no scratch held: one core a lane, the setting in which a
    // heavy photo may not share.
    const auto onTwo = [&](std::vector<WorkItem> running) { return next(running, 0, 2, 2); };
    EXPECT_EQ(onTwo({WorkItem::job(heavy.id)}), idle);
    // The heavy photo next in line waits for the light one, and nothing overtakes it.
    photo("after.png", 300'000);
    EXPECT_EQ(onTwo({WorkItem::job(light.id)}), idle);
    EXPECT_EQ(onTwo({}), start(next12));
    // With two cores a lane, heavy photos share the machine as before.
    EXPECT_EQ(next({WorkItem::job(heavy.id)}, 0, 2, 4), start(next12));

    // A shared item gets the processors divided by the lanes: 8 / 2 = 4 for a heavy photo, 2 / 2 =
    // 1 for a light one. The heavy photo on two processors and the video get them all, as does the
    // only lane. The call to add inside the table puts the video into jobs before the loop runs,
    // so coresFor can find it by its id.
    const struct {
        const char* name;
        Job job;
        QueueLanes::Cores cores;
        int given;
    } grants[] = {
        {"heavy on 2 processors", heavy, {2, 2}, 2},
        {"light on 2 processors", light, {2, 2}, 1},
        {"heavy on 8 processors", heavy, {8, 2}, 4},
        {"a video on 8 processors", add("clip.mov"), {8, 2}, 8},
        {"one lane", light, {3, 1}, 3},
    };
    for (const auto& g : grants) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(QueueLanes::coresFor(WorkItem::job(g.job.id), jobs, rules, g.cores), g.given);
    }
}

}  // namespace
}  // namespace veltrin
