#include "Veltrin/video/VideoPair.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <vector>

#include "FakeClock.h"

namespace veltrin {
namespace {

// A player that records what it is asked and reports what the test sets.
class FakePlayer final : public PairPlayer {
  public:
    struct Seek {
        double mediaTime;
        std::function<void()> done;
    };
    struct Play {
        double mediaTime;
        double at;
    };

    void onChange(std::function<void()> changed) override { this->changed = std::move(changed); }
    void seek(double mediaTime, std::function<void()> done) override {
        seeks.push_back({mediaTime, std::move(done)});
        playing = false;
        current = mediaTime;
    }
    void play(double mediaTime, double at) override {
        plays.push_back({mediaTime, at});
        playing = true;
        current = mediaTime;
    }
    void pause() override { playing = false; }
    bool isPlaying() const override { return playing; }
    bool ended() const override { return hasEnded; }
    double currentTime() const override { return current; }
    std::optional<std::string> error() const override { return failure; }
    PlayerPicture picture() const override { return {}; }

    std::function<void()> changed;
    std::vector<Seek> seeks;
    std::vector<Play> plays;
    bool playing = false;
    bool hasEnded = false;
    double current = 0;
    std::optional<std::string> failure;
};

// Ten seconds at 30 fps; the original's first frame lies at 0.5 s of its file, the copy's at 0.
class VideoPairTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock.advance(1000);
        auto a = std::make_unique<FakePlayer>();
        auto b = std::make_unique<FakePlayer>();
        original = a.get();
        copy = b.get();
        pair = std::make_unique<VideoPair>(std::move(a), std::move(b), clock);
        pair->setClock(VideoPairClock(0.5, 0));
        pair->setTimeline(VideoTimeline(10, 30));
        settle();
    }

    static void settle() { QCoreApplication::processEvents(); }

    // Completes every outstanding exact seek, as the players' threads would.
    void completeSeeks() {
        for (auto* player : {original, copy}) {
            for (auto& seek : player->seeks) {
                if (seek.done)
                    std::exchange(seek.done, nullptr)();
            }
        }
        settle();
    }

    // Plays, and both players land on their start frames at once.
    void startPlaying() {
        pair->play();
        completeSeeks();
    }

    // Both players at `position` of the shared timeline, the copy `drift` seconds behind.
    void playersAt(double position, double drift = 0) {
        original->current = position + 0.5;
        copy->current = position - drift;
    }

    testing::FakeClock clock;
    FakePlayer* original = nullptr;
    FakePlayer* copy = nullptr;
    std::unique_ptr<VideoPair> pair;
};

TEST_F(VideoPairTest, ACopyDriftingMoreThanHalfAFrameRestartsBothOnceTheWindowHasPassed) {
    static const struct {
        const char* name;
        double after;
        double drift;
        bool restarts;
    } cases[] = {
        {"20 ms after 0.26 s", 0.26, 0.020, true},
        {"20 ms ahead after 0.26 s", 0.26, -0.020, true},
        {"15 ms after 0.3 s", 0.3, 0.015, false},
        {"20 ms within the window", 0.2, 0.020, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(pair->isReady());
        startPlaying();
        ASSERT_EQ(original->plays.size(), 1u);
        EXPECT_NEAR(original->plays[0].at, clock.secondsSince({}) + 0.15, 1e-9);
        clock.advance(c.after);
        playersAt(2.0, c.drift);
        pair->tick();
        EXPECT_DOUBLE_EQ(pair->time(), 2.0);
        completeSeeks();
        ASSERT_EQ(original->plays.size(), c.restarts ? 2u : 1u);
        ASSERT_EQ(copy->plays.size(), c.restarts ? 2u : 1u);
        if (c.restarts) {
            EXPECT_DOUBLE_EQ(original->plays[1].mediaTime, 2.5);
            EXPECT_DOUBLE_EQ(copy->plays[1].mediaTime, 2.0);
            EXPECT_EQ(original->plays[1].at, copy->plays[1].at);
        }
        EXPECT_TRUE(pair->isPlaying());
    }
}

// A player that cannot keep up drifts again after every restart: the restarts come further and
// further apart until the pair is found still in step a second after a start, and none comes while
// a player is still on its way to its start frame.
TEST_F(VideoPairTest, RepeatedCorrectionsWaitLongerAndNoneInterruptsAStart) {
    auto restartsAfter = [&](double seconds, double drift) {
        auto before = copy->plays.size();
        clock.advance(seconds);
        playersAt(2.0, drift);
        pair->tick();
        completeSeeks();
        return copy->plays.size() - before;
    };
    startPlaying();
    EXPECT_EQ(restartsAfter(0.26, 0.1), 1u);  // 0.25 s after the start, as usual
    EXPECT_EQ(restartsAfter(0.26, 0.1), 1u);  // 0.25 s after that restart
    EXPECT_EQ(restartsAfter(0.3, 0.1), 0u);   // the next waits 0.35 s
    EXPECT_EQ(restartsAfter(0.06, 0.1), 1u);
    EXPECT_EQ(restartsAfter(0.5, 0.1), 0u);   // and the next 0.55 s
    EXPECT_EQ(restartsAfter(0.06, 0.0), 0u);  // in step, but only for a moment
    EXPECT_EQ(restartsAfter(0.6, 0.0), 0u);   // and still, a second after the start
    EXPECT_EQ(restartsAfter(0.01, 0.1), 1u);
    EXPECT_EQ(restartsAfter(0.2, 0.1), 0u);  // so the one after waits 0.25 s again
    EXPECT_EQ(restartsAfter(0.06, 0.1), 1u);

    clock.advance(1);
    copy->playing = false;  // still seeking its start frame
    EXPECT_EQ(restartsAfter(0.5, 0.1), 0u);
}

// A player slow to land on its start frame holds the common start back; the window before a
// correction counts from the instant both start.
TEST_F(VideoPairTest, ASlowLandingPlayerDelaysTheCommonStartInsteadOfBeingCorrected) {
    pair->step(0);
    completeSeeks();
    pair->play();
    ASSERT_EQ(original->seeks.size(), 2u);
    EXPECT_NEAR(original->seeks[1].mediaTime, 0.5 + VideoTimeline::landing, 1e-9);
    std::exchange(original->seeks[1].done, nullptr)();
    settle();
    clock.advance(1);
    playersAt(0, 0.5);
    pair->tick();
    EXPECT_TRUE(original->plays.empty() && copy->plays.empty());
    EXPECT_DOUBLE_EQ(pair->time(), VideoTimeline::landing);
    EXPECT_TRUE(pair->isPlaying());

    completeSeeks();
    ASSERT_EQ(copy->plays.size(), 1u);
    EXPECT_NEAR(copy->plays[0].at, clock.secondsSince({}) + 0.15, 1e-9);
    EXPECT_EQ(original->plays[0].at, copy->plays[0].at);
    EXPECT_NEAR(copy->plays[0].mediaTime, VideoTimeline::landing, 1e-6);
    clock.advance(0.2);
    playersAt(0.05, 0.02);
    pair->tick();
    EXPECT_TRUE(copy->seeks.size() == 2u && copy->plays.size() == 1u);
}

TEST_F(VideoPairTest, StepsShowExactFramesOnBothPlayers) {
    pair->step(1);
    double target = VideoTimeline(10, 30).time(1);
    EXPECT_DOUBLE_EQ(pair->time(), target);
    ASSERT_EQ(original->seeks.size(), 1u);
    EXPECT_NEAR(original->seeks[0].mediaTime, target + 0.5, 1e-6);
    EXPECT_NEAR(copy->seeks[0].mediaTime, target, 1e-6);
    EXPECT_TRUE(original->seeks[0].done && copy->seeks[0].done);

    pair->step(-5);  // clamped to the first frame
    EXPECT_DOUBLE_EQ(pair->time(), VideoTimeline::landing);

    pair->play();
    pair->step(1);  // pauses first
    EXPECT_FALSE(pair->isPlaying());
    EXPECT_FALSE(original->playing || copy->playing);
}

TEST_F(VideoPairTest, AStaleSeekCompletionChangesNothing) {
    pair->step(1);
    auto stale = std::move(original->seeks[0].done);
    auto staleCopy = std::move(copy->seeks[0].done);
    pair->step(1);
    double target = pair->time();
    stale();
    staleCopy();
    settle();
    playersAt(7.0);
    pair->tick();  // the newer seek is still on its way: the position is its target
    EXPECT_DOUBLE_EQ(pair->time(), target);
    startPlaying();  // and a start begins there, not at the player's time
    EXPECT_NEAR(original->plays.at(0).mediaTime, target + 0.5, 1e-6);

    pair->pause();
    completeSeeks();
    playersAt(7.0);
    pair->tick();
    EXPECT_DOUBLE_EQ(pair->time(), 7.0);
}

TEST_F(VideoPairTest, AScrubPausesFollowsTheDragAndEndsOnTheExactFrame) {
    pair->play();
    pair->scrub(2.5);  // before the players landed on their start frames
    EXPECT_FALSE(pair->isPlaying());
    EXPECT_DOUBLE_EQ(pair->time(), 2.5);
    ASSERT_EQ(original->seeks.size(), 2u);
    EXPECT_DOUBLE_EQ(original->seeks[1].mediaTime, 3.0);
    EXPECT_FALSE(original->seeks[1].done);  // approximate: nothing waits for it
    completeSeeks();
    EXPECT_TRUE(original->plays.empty() && copy->plays.empty());  // the start was given up
    playersAt(9.0);
    pair->tick();  // ticks leave a drag alone
    EXPECT_DOUBLE_EQ(pair->time(), 2.5);

    pair->endScrub();
    EXPECT_DOUBLE_EQ(pair->time(), VideoTimeline(10, 30).snapped(2.5));
    EXPECT_TRUE(original->seeks.back().done);
}

TEST_F(VideoPairTest, PlayOnTheLastFrameStartsFromTheBeginning) {
    VideoTimeline timeline(10, 30);
    playersAt(timeline.time(timeline.lastFrame()));
    startPlaying();
    ASSERT_EQ(original->plays.size(), 1u);
    EXPECT_DOUBLE_EQ(original->plays[0].mediaTime, 0.5);
    EXPECT_DOUBLE_EQ(copy->plays[0].mediaTime, 0);
}

TEST_F(VideoPairTest, PlayingStopsAtTheEndOfTheTimelineOrOfTheOriginal) {
    startPlaying();
    clock.advance(1);
    playersAt(10.2);
    pair->tick();
    EXPECT_FALSE(pair->isPlaying());
    EXPECT_DOUBLE_EQ(pair->time(), VideoTimeline(10, 30).time(299));

    startPlaying();
    original->hasEnded = true;
    original->changed();
    settle();
    EXPECT_FALSE(pair->isPlaying());

    pair->play();
    pair->stop();
    EXPECT_FALSE(pair->isPlaying());
    pair->play();
    original->changed();
    settle();
    EXPECT_TRUE(pair->isPlaying());  // no end reaction once stopped
}

TEST_F(VideoPairTest, NothingPlaysBeforeATimelineIsSet) {
    auto a = std::make_unique<FakePlayer>();
    auto* player = a.get();
    VideoPair fresh(std::move(a), std::make_unique<FakePlayer>(), clock);
    settle();
    fresh.play();
    fresh.step(1);
    EXPECT_FALSE(fresh.isPlaying());
    EXPECT_TRUE(player->plays.empty() && player->seeks.empty());
}

TEST_F(VideoPairTest, TheFirstFailureOfTheOriginalWinsAndStaysForGood) {
    static const struct {
        const char* name;
        bool original;
        bool copy;
        const char* sentence;
    } cases[] = {
        {"original", true, false, VideoPair::originalFailedSentence},
        {"copy", false, true, VideoPair::copyFailedSentence},
        {"both", true, true, VideoPair::originalFailedSentence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        QSignalSpy changed(pair.get(), &VideoPair::changed);
        if (c.copy)
            copy->failure = "broken";
        copy->changed();
        settle();
        if (c.original)
            original->failure = "broken";
        original->changed();
        settle();
        EXPECT_EQ(pair->error(), QString(c.sentence));
        EXPECT_FALSE(pair->isReady());
        EXPECT_GE(changed.count(), 1);
        pair->play();
        EXPECT_FALSE(pair->isPlaying());
        original->failure.reset();
        copy->failure.reset();
        original->changed();
        settle();
        EXPECT_FALSE(pair->isReady());
        EXPECT_EQ(pair->error(), QString(c.sentence));
    }
}

}  // namespace
}  // namespace veltrin
