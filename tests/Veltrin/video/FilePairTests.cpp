#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Eventually.h"
#include "FakeClock.h"
#include "StalledMount.h"
#include "TestSupport.h"
#include "Veltrin/base/ProcessEnd.h"
#include "Veltrin/video/FilePlayer.h"
#include "Veltrin/video/VideoPair.h"
#include "VeltrinPlatform/system/SystemClock.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::joined;
using testing::makeClip;
using testing::testPicture;

// Half a second at 30 fps, with B-frames, as original and copy.
class FilePairTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto options = joined(testing::bt709H264(), {"-g", "6", "-bf", "2"});
        auto original = makeClip(folder / "original.mp4", testPicture("64x36", 30, 0.5), options);
        auto copy = makeClip(folder / "copy.mp4", testPicture("48x28", 30, 0.5), options);
        pair = std::make_unique<VideoPair>(original, copy);
        ASSERT_TRUE(testing::eventually([&] { return pair->isReady(); }));
        pair->setTimeline(VideoTimeline(0.5, 30));
    }

    // Both players show frame `index`, by presentation time.
    bool bothShow(int index) const {
        auto a = pair->originalPicture();
        auto b = pair->copyPicture();
        return !a.image.isNull() && !b.image.isNull() &&
               std::abs(a.seconds - index / 30.0) < 1e-6 &&
               std::abs(b.seconds - index / 30.0) < 1e-6;
    }

    testing::TemporaryFolder folder;
    std::unique_ptr<VideoPair> pair;
};

TEST_F(FilePairTest, StepsShowTheSameFrameOnBothAndPlayFromTheLastFrameStartsOver) {
    pair->step(0);
    ASSERT_TRUE(testing::eventually([&] { return bothShow(0); }));
    pair->step(1);
    ASSERT_TRUE(testing::eventually([&] { return bothShow(1); }));
    EXPECT_EQ(pair->originalPicture().image.size(), QSize(64, 36));
    EXPECT_EQ(pair->copyPicture().image.size(), QSize(48, 28));

    pair->step(100);
    ASSERT_TRUE(testing::eventually([&] { return bothShow(14); }));
    pair->play();
    EXPECT_TRUE(pair->isPlaying());
    EXPECT_TRUE(testing::eventually([&] { return pair->originalPicture().seconds < 0.2; }));
    EXPECT_TRUE(testing::eventually([&] { return !pair->isPlaying(); }));  // stops at the end
    EXPECT_EQ(pair->error(), std::nullopt);
}

TEST_F(FilePairTest, ACopyThatCannotBeReadIsReportedAndGoingAwayMidSeekJoins) {
    testing::writeFile(folder / "garbage.mp4", std::string(2048, 'x'));
    VideoPair broken(folder / "original.mp4", folder / "garbage.mp4");
    EXPECT_TRUE(testing::eventually([&] { return broken.error().has_value(); }));
    EXPECT_EQ(broken.error(), QString(VideoPair::copyFailedSentence));
    EXPECT_FALSE(broken.isReady());

    pair->step(7);
    pair->play();
    pair.reset();
}

// Movies on a share that stops answering while the pair opens them: closing the comparison
// returns at once, the players let go on a thread of their own that the process counts until the
// share answers, when it ends.
TEST(FilePair, ClosingNeverWaitsOnAShareThatStoppedAnswering) {
    testing::TemporaryFolder folder;
    testing::StalledMount share(folder / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    for (const auto* name : {"original.mp4", "copy.mp4"})
        makeClip(share.backing() / name, testPicture("64x36", 30, 0.5), testing::bt709H264());
    share.stallLooks(true);
    // Far longer than the wait below: a close that waited on the share would show it.
    testing::StallRelease release(share, 30);
    auto pair =
        std::make_unique<VideoPair>(share.mount() / "original.mp4", share.mount() / "copy.mp4");
    pair.reset();
    EXPECT_FALSE(release.lifted());
    EXPECT_TRUE(ProcessEnd::stranded());
    release.lift();
    EXPECT_TRUE(testing::polled([] { return !ProcessEnd::stranded(); }));
}

// A file player that counts the common starts it is asked for, and whose thread the test can hold
// right after it shows a frame, as a decoder too slow for the clock would hold it.
class HeldPlayer final : public PairPlayer {
  public:
    HeldPlayer(const std::filesystem::path& url, const Clock& clock) : file_(url, clock) {}
    ~HeldPlayer() override { hold(false); }

    void onChange(std::function<void()> changed) override {
        if (!changed)
            return file_.onChange({});
        file_.onChange([this, changed = std::move(changed)] {
            std::unique_lock lock(mutex_);
            held_ = holding_;
            turn_.notify_all();
            turn_.wait(lock, [&] { return !holding_; });
            lock.unlock();
            changed();
        });
    }
    void seek(double mediaTime, std::function<void()> done) override {
        file_.seek(mediaTime, std::move(done));
    }
    void play(double mediaTime, double at) override {
        ++starts;
        startedAt = mediaTime;
        file_.play(mediaTime, at);
    }
    void pause() override { file_.pause(); }
    bool isPlaying() const override { return file_.isPlaying(); }
    bool ended() const override { return file_.ended(); }
    double currentTime() const override { return file_.currentTime(); }
    std::optional<std::string> error() const override { return file_.error(); }
    PlayerPicture picture() const override { return file_.picture(); }

    void hold(bool holding) {
        std::lock_guard lock(mutex_);
        holding_ = holding;
        turn_.notify_all();
    }
    // The player's thread waits in the hold, after showing a frame.
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return turn_.wait_for(lock, std::chrono::seconds(5), [&] { return held_; });
    }

    std::atomic<int> starts = 0;
    double startedAt = 0;

  private:
    FilePlayer file_;
    std::mutex mutex_;
    std::condition_variable turn_;
    bool holding_ = false;
    bool held_ = false;
};

// 0.6 s of 30 fps as original and copy, played through counting players on `clock`.
struct CountedPair {
    CountedPair(const std::filesystem::path& folder, const Clock& clock) {
        auto url =
            makeClip(folder / "clip.mp4", testPicture("64x36", 30, 0.6), testing::bt709H264());
        auto a = std::make_unique<HeldPlayer>(url, clock);
        auto b = std::make_unique<HeldPlayer>(url, clock);
        original = a.get();
        copy = b.get();
        pair = std::make_unique<VideoPair>(std::move(a), std::move(b), clock);
        EXPECT_TRUE(testing::eventually([&] { return pair->isReady(); }));
        pair->setTimeline(VideoTimeline(0.6, 30));
    }

    HeldPlayer* original = nullptr;
    HeldPlayer* copy = nullptr;
    std::unique_ptr<VideoPair> pair;
};

// Players that keep up show each frame once the clock reaches it, so the picture on screen lags
// the clock by up to a frame; that lag is not drift. The clock is moved by hand, in steps that
// fall between frames, and each tick comes once both show the frame due: on a loaded machine a
// real clock could see a player late for reasons of its own scheduling.
TEST(FilePairTiming, TwoPlayersThatKeepUpAreNeverCorrected) {
    testing::TemporaryFolder folder;
    testing::FakeClock clock;
    CountedPair counted(folder.path(), clock);
    auto& pair = *counted.pair;
    auto shows = [](const HeldPlayer& player, int frame) {
        testing::polled([&] { return player.picture().seconds >= (frame - 0.5) / 30; });
        return std::abs(player.picture().seconds - frame / 30.0) < 1e-6;
    };
    pair.play();  // both land on frame 0, then start on it at 0.15 s of the clock
    ASSERT_TRUE(testing::eventually([&] { return counted.copy->starts == 1; }));
    for (double position = 0.013; position < 0.55; position += 0.013) {
        clock.advance(0.013);
        if (position < 0.15)
            continue;
        int due = static_cast<int>((position - 0.15) * 30);
        ASSERT_TRUE(shows(*counted.original, due) && shows(*counted.copy, due)) << position;
        pair.tick();
    }
    EXPECT_TRUE(pair.isPlaying());
    EXPECT_EQ(counted.original->starts, 1);
    EXPECT_EQ(counted.copy->starts, 1);
}

TEST(FilePairTiming, ACopyWhoseDecodingFallsBehindIsRestartedAtTheOriginalsPosition) {
    testing::TemporaryFolder folder;
    testing::FakeClock clock;
    CountedPair counted(folder.path(), clock);
    auto& pair = *counted.pair;
    pair.play();  // both start on frame 0 at 0.15 s of the clock
    ASSERT_TRUE(testing::eventually(
        [&] { return counted.original->isPlaying() && counted.copy->isPlaying(); }));
    counted.copy->hold(true);
    // Frame 1 falls due at 0.183 s and is passed over as late from 0.217 s: the copy shows it,
    // however late its thread gets there, and is held on it.
    clock.advance(0.19);
    ASSERT_TRUE(counted.copy->waitUntilHeld());
    clock.advance(0.27);  // 0.31 s into playing
    // Without the event loop, so that only this test's tick looks at the drift.
    testing::polled([&] { return pair.originalPicture().seconds >= 0.29; });
    EXPECT_NEAR(pair.originalPicture().seconds, 0.3, 1e-6);
    pair.tick();
    EXPECT_NEAR(pair.time(), 0.31, 1e-9);
    counted.copy->hold(false);  // both land on the frame there, then start again together
    ASSERT_TRUE(testing::eventually(
        [&] { return counted.original->starts == 2 && counted.copy->starts == 2; }));
    EXPECT_NEAR(counted.copy->startedAt, 0.31, 1e-6);
}

}  // namespace
}  // namespace veltrin
