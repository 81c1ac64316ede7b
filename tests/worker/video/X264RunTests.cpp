/*
 * Runs one encoding pass after another on a short generated clip, either with the shipped encoder
 * or with a shell script standing in for it, and checks what a caller can see of each: the frames
 * taken, the sentence thrown, the log and the run state. The fixture's members are the knobs: a
 * test sets the clock, the stall limit or the mux failure first, and the pass then picks them up
 * through a freshly built context. Two plain tests at the end cover the idle limits and the choice
 * of encoder program, with no encoder started.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sstream>

#include "TestSupport.h"
#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/video/VideoPlanner.h"
#include "VeltrinCore/video/X264Arguments.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/system/SystemClock.h"
#include "VeltrinWorker/video/PinnedX264.h"
#include "VeltrinWorker/video/StallWatchdog.h"
#include "VeltrinWorker/video/X264Run.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

const std::filesystem::path shippedX264 = VELTRIN_TEST_ROOT "/Helpers/x264";

// A clock on which `jump` seconds pass between any two readings.
class JumpingClock final : public Clock {
  public:
    explicit JumpingClock(double jump) : jump_(Clock::seconds(jump)) {}
    // The first reading is already one jump past the epoch, so with 400 the readings are 400 s,
    // 800 s and so on. The counter is mutable because now() is const, and atomic so that readings
    // from several threads still each get a time of their own.
    TimePoint now() const override { return TimePoint{} + jump_ * ++readings_; }

  private:
    Duration jump_;
    mutable std::atomic<std::int64_t> readings_ = 0;
};

// One pass over a 2-second 320×240 clip at 25 fps, with a chosen encoder.
class X264Pass : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A fake encoder may exit without reading its input; writing to its closed pipe would then
        // kill the whole test program by signal instead of failing with an error the pass can
        // report.
        std::signal(SIGPIPE, SIG_IGN);
        clipFolder = new testing::TemporaryFolder;
        auto clip = testing::makeClip(*clipFolder / "clip.mp4",
                                      testing::testPicture("320x240", 25, 2), testing::bt709H264());
        source = new VideoSource(VideoSource::open(clip, 1));
    }
    static void TearDownTestSuite() {
        // The source goes before the folder that holds the clip it was opened from.
        delete source;
        delete clipFolder;
    }

    VideoPlan plan() const {
        VideoRules rules{1, {240, 640, 30}, {"crf", 2000, 30, {}}, {}, {128, 160}, {0.9}, {}};
        // std::get throws if the planner answers with anything but a plan, so a clip these rules
        // don't plan for fails the test at this point.
        return std::get<VideoPlan>(VideoPlanner::plan(source->probe, rules, 600'000'000));
    }
    // Each call overwrites the same script, so a test can have only one fake at a time.
    std::filesystem::path fake(const std::string& body) {
        auto path = scratch / "fake-x264";
        testing::writeFile(path, "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    X264Run::Pass run(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments) {
        EncodeContext context{scratch.path(), runState, log, *clock, stallSeconds, testMuxFail};
        return X264Run::pass(
            *source, plan(), program, arguments, [this](double share) { shares.push_back(share); },
            context);
    }
    // The sentence the pass threw, or "" when it did not throw.
    std::string sentenceOf(const std::filesystem::path& program) {
        try {
            run(program, {});
        } catch (const VeltrinError& error) {
            return error.sentence();
        }
        return "";
    }

    static inline testing::TemporaryFolder* clipFolder = nullptr;
    static inline VideoSource* source = nullptr;
    testing::TemporaryFolder scratch;
    RunState runState;
    std::ostringstream log;
    const Clock* clock = &systemClock();
    std::optional<double> stallSeconds;
    std::optional<std::string> testMuxFail;
    std::vector<double> shares;
};

TEST_F(X264Pass, TheShippedEncoderTakesEveryFrame) {
    auto video = scratch / "video.mkv";
    auto pass = run(shippedX264, X264Arguments::constantQuality(plan(), video));
    // 2 seconds at 25 fps.
    EXPECT_EQ(pass.frames, 50);
    EXPECT_GT(pass.cpuSeconds, 0);
    EXPECT_EQ(pass.start, 0);
    EXPECT_GT(std::filesystem::file_size(video), 1000u);
    ASSERT_FALSE(shares.empty());
    EXPECT_EQ(shares.back(), 1);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(log.str(), "");
}

// A constant-quality copy's size shows only as it is encoded; past its limit, feeding stops.
TEST_F(X264Pass, AnOutputPastItsLimitEndsThePass) {
    const auto video = scratch / "video.mkv";
    const auto arguments = X264Arguments::constantQuality(plan(), video);
    EncodeContext context{scratch.path(), runState, log, *clock, stallSeconds, testMuxFail};
    // Gives the thrown sentence, or an empty string when the pass stays within `limit`. Both
    // returns must be std::string for the lambda's return type to be deduced.
    auto sentenceWith = [&](const std::filesystem::path& program, std::int64_t limit) {
        try {
            X264Run::pass(*source, plan(), program, arguments, nullptr, context,
                          X264Run::OutputLimit{video, limit});
        } catch (const VeltrinError& error) {
            return error.sentence();
        }
        return std::string();
    };
    EXPECT_EQ(sentenceWith(shippedX264, 1'000'000), "");
    // The pass before this one must have run to its end, since its output's size sets the next
    // limit: one byte less than the same encode needs.
    const auto whole = static_cast<std::int64_t>(std::filesystem::file_size(video));
    EXPECT_EQ(sentenceWith(shippedX264, whole - 1), Refusals::videoTooLong);
    // An output past its limit at the first frame: the encoder is fed no more.
    const auto count = scratch / "count";
    // The script writes 100,000 bytes, twice the limit, before it reads anything, then counts the
    // bytes it is fed until its input closes.
    auto early = fake("head -c 100000 /dev/zero > '" + video.string() + "'\nwc -c > '" +
                      count.string() + "'\n");
    EXPECT_EQ(sentenceWith(early, 50'000), Refusals::videoTooLong);
    const auto frameBytes = 320 * 240 * 3 / 2 + 6;
    // A frame comes to 115,206 bytes here, so fewer than 345,618 may have been fed, against some
    // 5.76 million for all 50 frames.
    EXPECT_LT(std::stoll(testing::readFile(count)), 3 * frameBytes);
    EXPECT_EQ(log.str(), "");
}

// Of fifty lines on stderr only the last eight are logged, joined by bars. A death by signal shows
// as 128 plus its number, so SIGSEGV (11) gives 139. Exit status 0 is still a failure when no
// frame was taken.
TEST_F(X264Pass, AFailedEncoderLeavesItsLastLinesInTheLog) {
    struct Case {
        const char* name;
        std::string script;
        std::optional<std::string> testMuxFail;
        std::string logged;
        std::string sentence;
    } cases[] = {
        {"exits 1", "echo 'x264 [error]: could not open output' >&2\nexit 1\n", std::nullopt,
         "x264 exited 1 after 0 frames: x264 [error]: could not open output\n",
         Refusals::videoEncodeFailed},
        {"many lines", "for i in $(seq 1 50); do echo line $i >&2; done\nexit 2\n", std::nullopt,
         "x264 exited 2 after 0 frames: line 43 | line 44 | line 45 | line 46 | line 47 | "
         "line 48 | line 49 | line 50\n",
         Refusals::videoEncodeFailed},
        {"crashes", "kill -SEGV $$\n", "disk", "x264 exited 139 after 0 frames: \n",
         Refusals::diskFull},
        {"takes no frame", "exit 0\n", std::nullopt, "x264 exited 0 after 0 frames: \n",
         Refusals::videoEncodeFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.str("");
        testMuxFail = c.testMuxFail;
        auto sentence = sentenceOf(fake(c.script));
        EXPECT_EQ(sentence, c.sentence);
        EXPECT_EQ(log.str(), c.logged + "copy failed at VideoMux/X264Run line 170: no error\n");
    }
    // Set by the "disk" case and not reset by the case after it, as all of them share one run
    // state.
    EXPECT_TRUE(runState.diskFilled);
}

TEST_F(X264Pass, AnEncoderThatNeverReadsIsKilledAsStalled) {
    auto pidFile = scratch / "pid";
    stallSeconds = 2;
    const auto started = std::chrono::steady_clock::now();
    // The shell writes down its own process id, and exec then keeps that id for the sleep, so the
    // file names the very process that has to be gone afterwards.
    auto sentence = sentenceOf(fake("echo $$ > " + pidFile.string() + "\nexec /bin/sleep 600\n"));
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(sentence, Refusals::videoStalled);
    // The two seconds asked for, not the standard minute (a busy machine may notice late).
    EXPECT_LT(seconds, 30);
    // Signal 0 only asks whether the process exists. It would still be found as a zombie, so the
    // pass must have waited for it as well as killed it.
    EXPECT_NE(kill(std::stoi(testing::readFile(pidFile)), 0), 0);
}

// The idle time is the job's clock's: past the standard limits on it, the watchdog's first look
// stops the encoder, however little real time went by.
TEST_F(X264Pass, TheEncoderIsIdleByTheJobsClock) {
    // One step of 400 s is longer than both standard limits, 300 s and 60 s.
    JumpingClock jumping(400);
    clock = &jumping;
    EXPECT_EQ(sentenceOf(fake("exec /bin/sleep 600\n")), Refusals::videoStalled);
}

TEST_F(X264Pass, AnEncoderGivenAnotherLibx264IsStopped) {
    // The pinned library is the one beside the program (here the fake's, a copy of the
    // shipped one); any other, loaded as the dynamic loader would give a program whose run
    // path was lost, is foreign.
    const auto other = PinnedX264::libraryBeside(shippedX264);
    // The copy has the same bytes and file name as the shipped library, so only its path can tell
    // the two apart.
    const auto pinned = scratch / other.filename();
    std::filesystem::copy_file(other, pinned);
    for (const auto& library : {pinned, other}) {
        SCOPED_TRACE(library);
        log.str("");
        // Python loads the library by its full path, prints a line on stderr and then reads its
        // input to the end, so that with the pinned library the pass feeds every frame and
        // succeeds.
        auto sentence = sentenceOf(
            fake("exec /usr/bin/python3 -c \"import ctypes, sys; ctypes.CDLL('" + library.string() +
                 "'); sys.stderr.write('x264 [info]: ready\\n'); sys.stdin.buffer.read()\"\n"));
        if (library == pinned) {
            EXPECT_EQ(sentence, "");
            EXPECT_EQ(log.str(), "");
        } else {
            EXPECT_EQ(sentence, Refusals::videoEncodeFailed);
            EXPECT_EQ(log.str(), "x264 loaded " + other.string() + ", not the pinned " +
                                     pinned.string() +
                                     "\ncopy failed at VideoMux/X264Run line 170: no error\n");
        }
    }
}

// The limit is the smaller of the given seconds and the standard, 300 before and 60 after: "90"
// lowers the first to 90 and leaves the second at 60. Text that isn't wholly a plain decimal
// number, such as "5s", " 5" or "1e1", counts as unset.
TEST(StallWatchdog, TheVariableOnlyLowersTheIdleLimit) {
    struct Case {
        const char* value;
        double before;
        double after;
    } cases[] = {
        {nullptr, 300, 60}, {"5", 5, 5},       {"90", 90, 60},   {"600", 300, 60},
        {"2.5", 2.5, 2.5},  {"five", 300, 60}, {" 5", 300, 60},  {"5s", 300, 60},
        {"", 300, 60},      {"inf", 300, 60},  {"1e1", 300, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        auto seconds = c.value ? limitSeconds(c.value) : std::nullopt;
        EXPECT_EQ(StallWatchdog::limit(false, seconds), c.before);
        EXPECT_EQ(StallWatchdog::limit(true, seconds), c.after);
    }
}

TEST(X264Run, TheEncoderBesideTheWorkerComesFirst) {
    testing::TemporaryFolder folder;
    const auto beside = shippedX264.parent_path();
    // The encoder in the folder wins even though the second path names a program too. That path
    // counts only when the folder has no encoder, and existing isn't enough for it: /bin/sh is
    // turned down.
    EXPECT_EQ(X264Run::pinned(beside, "/bin/sh"), beside / "x264");
    EXPECT_EQ(X264Run::pinned(folder.path(), shippedX264.c_str()), shippedX264);
    EXPECT_EQ(X264Run::pinned(folder.path(), "/bin/sh"), std::nullopt);
    EXPECT_EQ(X264Run::pinned(folder.path(), nullptr), std::nullopt);
}

}  // namespace
}  // namespace veltrin
