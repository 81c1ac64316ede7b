/*
 * Checks the time limits of a job and the progress a long video job reports. The source name picks
 * the limits, and settings in seconds may shorten them. Progress is a fraction written as short
 * text to a file in the scratch folder, read back by another party and shown as a percentage. The
 * reader is strict about what it accepts, and it must not hang or load a huge file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>

#include "TestSupport.h"
#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/protocol/WorkLimits.h"
#include "VeltrinCore/video/VideoProgress.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinPlatform/files/ProgressFile.h"

namespace veltrin {
namespace {

TEST(WorkLimits, VideoNamesGetTheVideoLimits) {
    // The last extension of the last path component decides, whatever its case: "clip.mp4.txt" and
    // "dir.mp4/photo" are not videos.
    struct Case {
        std::optional<std::string_view> name;
        bool video;
    } cases[] = {
        {"clip.MOV", true},       {"a/b/clip.m4v", true}, {"Holiday.Mp4", true},
        {"clip.mp4.txt", false},  {"README", false},      {std::nullopt, false},
        {"dir.mp4/photo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.value_or("<none>")));
        EXPECT_EQ(VideoShare::isVideoName(c.name), c.video);
        EXPECT_EQ(WorkLimits::forSourceName(c.name),
                  c.video ? WorkLimits::video() : WorkLimits::standard());
    }
    EXPECT_EQ(WorkLimits::video().deadline, 10'800);
    EXPECT_EQ(WorkLimits::standard().deadline, 120);
}

TEST(VideoProgress, TextClampsAndKeepsThreeDecimals) {
    EXPECT_EQ(VideoProgress::text(0.5), "0.500\n");
    EXPECT_EQ(VideoProgress::text(-1), "0.000\n");
    // NaN fails every ordered comparison, so a plain clamp may let it through; it must come out as
    // zero.
    EXPECT_EQ(VideoProgress::text(NAN), "0.000\n");
    EXPECT_EQ(VideoProgress::text(2), "1.000\n");
    EXPECT_EQ(VideoProgress::text(0.1235), "0.124\n");
}

TEST(VideoProgress, ReadsOnlyAWholeFractionWithinRange) {
    testing::TemporaryFolder scratch;
    // Blanks around the number are allowed, but the rest must be a number in full. A value out of
    // range is refused, not clamped as it is when written.
    struct Case {
        const char* content;
        std::optional<double> fraction;
    } cases[] = {
        {"  0.250 \n", 0.25},  {"1.0001", std::nullopt}, {"-0.1", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt},       {"0.5x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        testing::writeFile(scratch / "progress", c.content);
        EXPECT_EQ(ProgressFile::read(scratch.path()), c.fraction);
    }
    // With no file there is no fraction, which differs from a fraction of zero.
    std::filesystem::remove(scratch / "progress");
    EXPECT_EQ(ProgressFile::read(scratch.path()), std::nullopt);
    ProgressFile::write(scratch.path(), 0.75);
    EXPECT_EQ(ProgressFile::read(scratch.path()), 0.75);
}

// The application reads the progress file on its main thread: a pipe in its place is never
// waited on, and a huge file is never read whole.
TEST(VideoProgress, ReadsNeitherAPipeNorAnOversizedFile) {
    testing::TemporaryFolder scratch;
    const auto progress = scratch / "progress";
    // Opening a pipe for reading normally blocks until a writer opens it, and here no writer
    // comes.
    ASSERT_EQ(mkfifo(progress.c_str(), 0600), 0);
    auto reading =
        std::async(std::launch::async, [&] { return ProgressFile::read(scratch.path()); });
    // The future from std::async waits for its task when destroyed, so leaving the test with the
    // read still blocked would hang the whole run. That is why the failing branch opens the
    // writing end first.
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Lets the blocked open go before failing.
        close(open(progress.c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the read waited on a pipe";
    }
    EXPECT_EQ(reading.get(), std::nullopt);
    std::filesystem::remove(progress);
    // The text is a valid 0.5 followed by blanks, which the reader otherwise accepts, so it is the
    // size that makes it refuse.
    testing::writeFile(progress, "0.5" + std::string(1'000'000, ' '));
    EXPECT_EQ(ProgressFile::read(scratch.path()), std::nullopt);
}

TEST(VideoProgress, PercentAndOverall) {
    // Percentages are rounded down and stop at 99, so a finished fraction still doesn't show 100%.
    EXPECT_EQ(VideoProgress::percent(0.005), "0%");
    EXPECT_EQ(VideoProgress::percent(0.999), "99%");
    EXPECT_EQ(VideoProgress::percent(1.0), "99%");
    EXPECT_EQ(VideoProgress::percent(NAN), "0%");
    EXPECT_EQ(VideoProgress::percent(std::nullopt), std::nullopt);
    EXPECT_DOUBLE_EQ(VideoProgress::overall("crf", 1, 1), 0.95);
    // The first of two passes ends at 0.45 and the second starts there, so the bar doesn't jump
    // back between passes. Either way encoding ends at 0.95.
    EXPECT_DOUBLE_EQ(VideoProgress::overall("abr2", 1, 1), 0.45);
    EXPECT_DOUBLE_EQ(VideoProgress::overall("abr2", 2, 0), 0.45);
    EXPECT_DOUBLE_EQ(VideoProgress::overall("abr2", 2, 1), 0.95);
}

// Every setting in seconds that may only lower a limit reads the same one grammar.
TEST(DecimalText, SecondsSettingsOnlyLowerALimit) {
    // Zero and negative numbers are valid and pass through as the shorter limit. Text that doesn't
    // fit the grammar, such as "1e1", "+20" or "nan", counts as no setting and leaves 100.
    struct Case {
        std::optional<std::string_view> value;
        double budget;
    } cases[] = {
        {"300", 100}, {"40", 40},          {"2.5", 2.5},  {".5", 0.5},  {"0", 0},
        {"-5", -5},   {"word", 100},       {" 40", 100},  {"40 ", 100}, {"40s", 100},
        {"nan", 100}, {"inf", 100},        {"-inf", 100}, {"1e1", 100}, {"+20", 100},
        {"", 100},    {std::nullopt, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value.value_or("<unset>")));
        EXPECT_EQ(shorterOf(c.value ? limitSeconds(*c.value) : std::nullopt, 100), c.budget);
    }
}

}  // namespace
}  // namespace veltrin
