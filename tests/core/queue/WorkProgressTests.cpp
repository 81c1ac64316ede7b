#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include <gtest/gtest.h>

#include "QueueJobs.h"
#include "VeltrinCore/queue/BatchProgress.h"
#include "VeltrinCore/queue/MonotonicProgress.h"
#include "VeltrinCore/queue/PDFProgress.h"
#include "VeltrinCore/queue/TimeLeft.h"
#include "VeltrinCore/queue/WorkEstimate.h"
#include "VeltrinCore/queue/rows/RowPresentation.h"

namespace veltrin {
namespace {

using test_jobs::job;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(WorkEstimate, SecondsBySize) {
    using namespace WorkEstimate;
    struct Case {
        const char* name;
        Size size;
        double seconds;
    } cases[] = {
        {"12 megapixels", Image{12'000'000}, 43},
        {"100 megapixels hit the ceiling", Image{100'000'000}, 120},
        {"no pixels", Image{0}, 1},
        {"negative pixels", Image{-5}, 1},
        {"10 pages", PDF{10}, 18},
        {"100 pages", PDF{100}, 120},
        {"no pages count as one", PDF{0}, 4.5},
        {"a minute of full HD", Video{60, 1920, 1080, 30}, 36.5},
        {"a minute of 4K", Video{60, 3840, 2160, 30}, 50},
        {"4K at 60 fps counts as 30", Video{60, 3840, 2160, 60}, 50},
        {"half a frame a second counts as one", Video{60, 1920, 1080, 0.5},
         0.15 * 30 + 1 * 30 / 30.0 + 2},
        {"a frame rate that is not a number counts as one", Video{60, 1920, 1080, nan},
         0.15 * 30 + 1 * 30 / 30.0 + 2},
        {"no duration", Video{0, 1920, 1080, 30}, 2},
        {"no picture counts as one pixel", Video{60, 0, 0, 30}, 0.1 * 30 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(seconds(c.size), c.seconds, 1e-9);
    }
    EXPECT_EQ(fallback("Report.pdf"), 15);
    EXPECT_EQ(fallback("clip.MOV"), 19.25);
    EXPECT_EQ(fallback("photo.heic"), 11.5);
    EXPECT_EQ(fallback("notes"), 11.5);
}

// The sizing helper's line is read back exactly, and nothing else passes for a size.
TEST(WorkEstimate, SizeLines) {
    using namespace WorkEstimate;
    for (const Size& size : {Size{Image{12'000'000}}, Size{PDF{0}},
                             Size{Video{12.5, 1920, 1080, static_cast<double>(29.97f)}},
                             Size{Video{0.1, 1, 1, 30000.0 / 1001}}}) {
        SCOPED_TRACE(line(size));
        EXPECT_EQ(parsedLine(line(size)), size);
    }
    EXPECT_EQ(line(Image{612}), "image 612\n");
    EXPECT_EQ(parsedLine("pdf 3  \r\n"), Size{PDF{3}});
    for (const char* text :
         {"", "image", "image -4", "image 1.5", "image 4x", "pdf 3 4", "audio 3", "video 1 2 3",
          "video nan 1 1 30", "video 1 1 1 inf", "image 12\npdf 3", "IMAGE 3"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parsedLine(text), std::nullopt);
    }
}

TEST(JobProgress, OnlyMovesForwardWhileRunning) {
    auto running = job("/in/a.png", JobState::running);
    EXPECT_EQ(running.doneShare(), 0);
    running.advance(0.4);
    running.advance(0.3);
    EXPECT_EQ(running.progress, 0.4);
    running.advance(nan);
    EXPECT_EQ(running.progress, 0.4);
    running.advance(1.7);
    EXPECT_EQ(running.progress, 1);
    EXPECT_EQ(running.doneShare(), 1);

    auto queued = job("/in/b.png");
    queued.advance(0.5);
    EXPECT_EQ(queued.progress, std::nullopt);
    EXPECT_EQ(queued.doneShare(), 0);
    EXPECT_EQ(job("/in/c.png", JobState::failed).doneShare(), 1);
}

// Work without progress reports of its own is guessed done by the share of its expected seconds
// that passed, short of done, so the list's bar moves while images compress; the row still shows
// no percentage for a guess.
TEST(JobProgress, WorkWithoutReportsIsCreditedWithItsElapsedShare) {
    using WorkEstimate::elapsedShare;
    EXPECT_EQ(elapsedShare(10, 40), 0.25);
    EXPECT_EQ(elapsedShare(39, 40), 0.9) << "never done before the run says so";
    EXPECT_EQ(elapsedShare(400, 40), 0.9);
    EXPECT_EQ(elapsedShare(-1, 40), 0);
    EXPECT_EQ(elapsedShare(10, 0), 0);
    EXPECT_EQ(elapsedShare(nan, 40), 0);
    EXPECT_EQ(elapsedShare(10, nan), 0);

    auto running = job("/in/a.png", JobState::running);
    running.elapsedShare = 0.25;
    EXPECT_EQ(running.doneShare(), 0.25);
    EXPECT_EQ(RowPresentation(running).fraction, std::nullopt);
    EXPECT_EQ(RowPresentation(running).detail, "Compressing…");
    running.progress = 0.5;
    EXPECT_EQ(running.doneShare(), 0.5) << "a report of its own wins";
    auto queued = job("/in/b.png");
    queued.elapsedShare = 0.25;
    EXPECT_EQ(queued.doneShare(), 0);
}

TEST(JobProgress, OnlyARunningJobReceivesAResult) {
    const auto result = WorkerResult(Outcome::unchanged, "No smaller copy at this quality.", 9, 9);
    auto running = job("/in/a.png", JobState::running);
    EXPECT_TRUE(running.receive(result));
    EXPECT_EQ(running.state, JobState::unchanged);
    EXPECT_EQ(running.detail, result.message);
    EXPECT_EQ(running.response, result);

    auto cancelled = job("/in/b.png", JobState::cancelled);
    cancelled.detail = "Original preserved.";
    const auto before = cancelled;
    EXPECT_FALSE(cancelled.receive(result));
    EXPECT_EQ(cancelled, before);
}

TEST(BatchProgress, WeighsJobsByTheirExpectedSeconds) {
    EXPECT_EQ(BatchProgress::fraction({}), 0);
    auto running = job("/in/a.png", JobState::running);
    auto done = job("/in/b.png", JobState::ready);
    EXPECT_EQ(BatchProgress::fraction({running, done}), 0.5);
    running.elapsedShare = 0.5;
    EXPECT_EQ(BatchProgress::fraction({running, done}), 0.75);
    running.elapsedShare.reset();
    running.expectedSeconds = 30;
    running.progress = 0.5;
    done.expectedSeconds = 10;
    EXPECT_EQ(BatchProgress::fraction({running, done}), 25.0 / 40);
    done.expectedSeconds = 0;
    running.expectedSeconds = 0;
    EXPECT_EQ(BatchProgress::fraction({running, done}), 0);
}

TEST(MonotonicProgress, HoldsItsPlaceWhenTheListGrows) {
    MonotonicProgress bar;
    bar.update(0.5, false);
    EXPECT_EQ(bar.shown, 0.5);
    bar.update(0.25, false);
    EXPECT_EQ(bar.shown, 0.5);
    bar.update(0.625, false);
    EXPECT_DOUBLE_EQ(bar.shown, 0.75);
    bar.update(nan, false);
    EXPECT_DOUBLE_EQ(bar.shown, 0.75);
    bar.update(1, false);
    EXPECT_EQ(bar.shown, 1);
    bar.update(0.4, true);
    EXPECT_EQ(bar, MonotonicProgress());

    bar.update(0.3, false);
    bar.update(0.2, false);
    bar.update(0.2, false);
    EXPECT_DOUBLE_EQ(bar.shown, 0.3);
}

TEST(TimeLeft, FromMeasuredRunsSharedOverTheLanes) {
    std::vector<Job> jobs;
    for (int i = 0; i < 6; ++i)
        jobs.push_back(job("/in/" + std::to_string(i) + ".png"));
    auto measured = [](double seconds) {
        auto finished = job("/in/done.png", JobState::ready);
        finished.balancedSeconds = seconds;
        return finished;
    };
    EXPECT_EQ(TimeLeft::files(jobs, 4), std::nullopt) << "no run has taught the pace yet";
    // The first finished run teaches the pace.
    jobs.push_back(measured(10));
    EXPECT_EQ(TimeLeft::files(jobs, 4), 15);
    jobs.push_back(measured(20));
    EXPECT_EQ(TimeLeft::files(jobs, 4), 22.5);
    EXPECT_EQ(TimeLeft::files(jobs, 0), 90);
    EXPECT_EQ(TimeLeft::files({measured(1), measured(2)}, 2), std::nullopt);

    struct Case {
        double seconds;
        const char* words;
    } phrases[] = {{22.5, "less than a minute"}, {59.9, "less than a minute"},
                   {nan, "less than a minute"},  {89, "about 1 min"},
                   {90, "about 2 min"},          {3600, "about 60 min"}};
    for (const auto& c : phrases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TimeLeft::phrase(c.seconds), c.words);
    }
}

// The pace of the measured runs against their own expected seconds sets the time left of the
// work still to do, so a list of small and large files is not judged by the mean file, and a
// run half done counts half.
TEST(TimeLeft, WeighsTheWorkLeftByThePaceOfMeasuredRuns) {
    auto measured = [](double expected, double seconds) {
        auto finished = job("/in/done.jpg", JobState::ready);
        finished.expectedSeconds = expected;
        finished.balancedSeconds = seconds;
        return finished;
    };
    auto pending = [](double expected, JobState state = JobState::queued) {
        auto made = job("/in/photo.jpg", state);
        made.expectedSeconds = expected;
        return made;
    };
    // Two small photos ran at twice their estimate; four 43 s photos are ahead on four lanes.
    std::vector<Job> jobs{measured(1.5, 3), measured(2.5, 5)};
    for (int i = 0; i < 4; ++i)
        jobs.push_back(pending(43, JobState::running));
    EXPECT_DOUBLE_EQ(*TimeLeft::ofRunningList(jobs), 86);
    for (int i = 2; i < 6; ++i)
        jobs[i].elapsedShare = 0.5;
    EXPECT_DOUBLE_EQ(*TimeLeft::ofRunningList(jobs), 43);
    jobs[2].progress = 0.75;
    EXPECT_DOUBLE_EQ(*TimeLeft::files(jobs, 4), (43 * 0.25 + 3 * 43 * 0.5) * 2 / 4);
    EXPECT_EQ(TimeLeft::pace(jobs), 2);
    EXPECT_EQ(TimeLeft::paced(43, jobs), 86);
    EXPECT_EQ(TimeLeft::pace({pending(43)}), std::nullopt);
    EXPECT_EQ(TimeLeft::paced(43, {pending(43)}), 43);
}

// Four 12-megapixel photos, each expected at 43 s, run one at a time: all as slow as each
// other, or the last one twice as slow as the pace the others taught. A running photo is
// credited with its elapsed share at the learned pace until its ladder reports, 20 s in, how far
// it is, never further on than it is. The status line's time left appears once the first photo
// has taught the pace and, from the running photo's first report on, never says less than
// remains.
TEST(TimeLeft, AppearsAfterTheFirstRunAndNeverFallsShortOfWhatRemains) {
    constexpr double reportsFrom = 20;
    struct Case {
        const char* name;
        std::array<double, 4> runs;
    } cases[] = {{"each photo 70 s", {70, 70, 70, 70}},
                 {"the last photo twice as slow", {45, 45, 45, 90}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Job> jobs;
        for (int i = 0; i < 4; ++i) {
            jobs.push_back(job("/in/" + std::to_string(i) + ".jpg"));
            jobs.back().expectedSeconds = WorkEstimate::seconds(WorkEstimate::Image{12'000'000});
        }
        const double total = std::accumulate(c.runs.begin(), c.runs.end(), 0.0);
        TimeLeft::Held held;
        std::size_t running = 0;
        double begun = 0;
        for (double now = 0; now < total; now += 2.5) {
            SCOPED_TRACE(now);
            while (now >= begun + c.runs[running])
                begun += c.runs[running++];
            const double spent = now - begun;
            const double run = c.runs[running];
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                auto& photo = jobs[i];
                photo.state = i < running ? JobState::ready
                                          : (i == running ? JobState::running : JobState::queued);
                photo.balancedSeconds = i < running ? std::optional(c.runs[i]) : std::nullopt;
            }
            auto& photo = jobs[running];
            photo.progress.reset();
            photo.progressSeconds.reset();
            photo.elapsedShare =
                WorkEstimate::elapsedShare(spent, TimeLeft::paced(photo.weight(), jobs));
            // The ladder's own count of what is to come runs a fifth over what really comes.
            if (spent >= reportsFrom) {
                photo.advance(spent / (spent + 1.2 * (run - spent)));
                photo.progressSeconds = spent;
            }
            held.update(TimeLeft::ofRunningList(jobs), TimeLeft::pendingJobs(jobs),
                        TimeLeft::longestOwnSecondsLeft(jobs));
            const double remains = total - now;
            if (running == 0) {
                EXPECT_EQ(held.seconds, std::nullopt);
                continue;
            }
            ASSERT_TRUE(held.seconds.has_value());
            // A photo slower than the pace is known to be so only once it runs and reports.
            const bool slowerAhead =
                std::any_of(c.runs.begin() + static_cast<long>(running), c.runs.end(),
                            [&](double later) { return later > c.runs[0]; });
            const bool knowable = !slowerAhead || (running == 3 && spent >= reportsFrom);
            if (knowable) {
                EXPECT_GE(*held.seconds, remains - 1e-9);
            }
            EXPECT_LE(*held.seconds, remains + 0.2 * run);
        }
    }
}

// A running job that has done a tenth of its work or more tells its own rate; the time left
// takes it for that job in place of the pace of the others, and never says less.
TEST(TimeLeft, ARunningJobsOwnReportsTellItsRate) {
    auto finished = job("/in/done.jpg", JobState::ready);
    finished.expectedSeconds = 40;
    finished.balancedSeconds = 40;
    auto photo = job("/in/photo.jpg", JobState::running);
    photo.expectedSeconds = 40;
    photo.advance(0.25);
    EXPECT_EQ(TimeLeft::ownSecondsLeft(photo), std::nullopt) << "no seconds to the report";
    photo.progressSeconds = 30;
    EXPECT_DOUBLE_EQ(*TimeLeft::ownSecondsLeft(photo), 90);
    EXPECT_DOUBLE_EQ(*TimeLeft::files({finished, photo}, 1), 90);
    auto early = photo;
    early.progress = 0.05;
    EXPECT_EQ(TimeLeft::ownSecondsLeft(early), std::nullopt) << "below a tenth";
    EXPECT_DOUBLE_EQ(*TimeLeft::files({finished, early}, 1), 38);
    EXPECT_EQ(TimeLeft::longestOwnSecondsLeft({finished, early, photo}), 90);

    TimeLeft::Held held;
    held.update(40, 1);
    held.update(90, 1, 90);
    EXPECT_EQ(held.seconds, 90) << "the photo's own reports outweigh what was shown";
    held.update(120, 1, 60);
    EXPECT_EQ(held.seconds, 90);
}

// The status line's time left follows the estimate down, and up only when files are added.
TEST(TimeLeft, NeverClimbsBackWithoutNewWork) {
    TimeLeft::Held held;
    held.update(180, 6);
    EXPECT_EQ(held.seconds, 180);
    held.update(300, 6);
    EXPECT_EQ(held.seconds, 180) << "a video running alone";
    held.update(240, 5);
    EXPECT_EQ(held.seconds, 180);
    held.update(120, 5);
    EXPECT_EQ(held.seconds, 120);
    held.update(400, 9);
    EXPECT_EQ(held.seconds, 400) << "four files were added";
    held.update(std::nullopt, 9);
    EXPECT_EQ(held.seconds, std::nullopt);
    held.update(500, 9);
    EXPECT_EQ(held.seconds, 500);
    held.update(std::nullopt, 0);
    EXPECT_EQ(held, (TimeLeft::Held{std::nullopt, 0}));
}

TEST(PDFProgress, BandsWithAndWithoutTheImageLadder) {
    using PDFProgress::Step;
    struct Case {
        Step step;
        double share;
        bool ladder;
        double fraction;
    } cases[] = {
        {Step::proof, 0.5, true, 0.7},       {Step::ladder, 0.5, false, 0.25},
        {Step::finishing, 1, false, 0.99},   {Step::finishing, 1, true, 0.99},
        {Step::lossless, 0.5, false, 0.6},   {Step::preserving, -1, true, 0.05},
        {Step::preserving, nan, false, 0.1}, {Step::reading, 2, true, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        EXPECT_NEAR(PDFProgress::fraction(c.step, c.share, c.ladder), c.fraction, 1e-12);
    }
    EXPECT_EQ(PDFProgress::step(3), Step::proof);
    EXPECT_EQ(PDFProgress::step(6), std::nullopt);
    EXPECT_EQ(PDFProgress::step(-1), std::nullopt);
}

TEST(PDFProgress, LadderShare) {
    const int probes[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {8, 4}, {9, 5}, {16, 5}};
    for (const auto& [rungs, most] : probes) {
        SCOPED_TRACE(rungs);
        EXPECT_EQ(PDFProgress::maxProbes(rungs), most);
    }
    EXPECT_EQ(PDFProgress::maxProbes(0), 1);
    EXPECT_EQ(PDFProgress::ladderShare({2, 5}, {false, true}, 8), 0.75);
    EXPECT_EQ(PDFProgress::ladderShare({9}, {false}, 8), 0.9);
    EXPECT_EQ(PDFProgress::ladderShare({}, {}, 8), 0);
    EXPECT_EQ(PDFProgress::ladderShare({1, 2}, {true}, 8), 0);
}

}  // namespace
}  // namespace veltrin
