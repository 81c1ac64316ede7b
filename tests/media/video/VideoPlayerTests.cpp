#include "VeltrinMedia/video/VideoPlayer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "Polled.h"
#include "TestSupport.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::joined;
using testing::makeClip;
using testing::testPicture;

// Two seconds at 30 fps with a key picture every 15 frames, so exact seeks must decode on.
class VideoPlayerTest : public ::testing::Test {
  protected:
    std::filesystem::path clip() {
        return makeClip(folder / "clip.mp4", testPicture("160x90", 30, 2),
                        joined(testing::bt709H264(), {"-g", "15", "-bf", "2"}));
    }

    std::unique_ptr<VideoPlayer> player(const std::filesystem::path& url) {
        return std::make_unique<VideoPlayer>(
            url, [this] { return now.load(); }, [] {});
    }

    // Seeks and waits for the completion.
    static void seek(VideoPlayer& player, double mediaTime) {
        std::promise<void> done;
        player.seek(mediaTime, [&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(testing::patience), std::future_status::ready);
    }

    testing::TemporaryFolder folder;
    std::atomic<double> now{0};
};

TEST_F(VideoPlayerTest, AnExactSeekShowsTheFrameHoldingTheTarget) {
    auto played = player(clip());
    static const struct {
        double target;
        int frame;
    } cases[] = {{0.001, 0}, {1.0 / 30 + 0.001, 1},   {17.0 / 30 + 0.001, 17},
                 {0.001, 0}, {59.0 / 30 + 0.001, 59}, {5, 59},
                 {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        seek(*played, c.target);
        auto frame = played->frame();
        EXPECT_NEAR(frame.seconds, c.frame / 30.0, 1e-6);
        EXPECT_EQ(frame.width, 160);
        EXPECT_EQ(frame.height, 90);
        EXPECT_EQ(frame.rgba.size(), 160u * 90u * 4u);
        EXPECT_FALSE(played->isPlaying());
        EXPECT_EQ(played->currentTime(), c.target);
    }
    EXPECT_EQ(played->error(), std::nullopt);
}

TEST_F(VideoPlayerTest, ATurnedClipIsShownUpright) {
    auto played = player(testing::turnedClip(folder / "turned.mp4", clip(), 90));
    seek(*played, 0.001);
    EXPECT_EQ(played->frame().width, 90);
    EXPECT_EQ(played->frame().height, 160);
}

TEST_F(VideoPlayerTest, PlaysByTheSharedClockPausesAndStopsAtTheEnd) {
    auto played = player(clip());
    now = 100;
    played->play(0.001, 100.1);
    ASSERT_TRUE(testing::polled([&] { return played->isPlaying(); }));
    EXPECT_NEAR(played->frame().seconds, 0, 1e-6);
    now = 100.6;  // half a second after the common start
    EXPECT_TRUE(
        testing::polled([&] { return std::abs(played->frame().seconds - 15.0 / 30) < 1e-6; }));
    EXPECT_NEAR(played->currentTime(), 0.501, 1e-9);
    played->pause();
    ASSERT_TRUE(testing::polled([&] { return !played->isPlaying(); }));
    now = 101;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NEAR(played->frame().seconds, 15.0 / 30, 1e-6);
    EXPECT_NEAR(played->currentTime(), 0.501, 1e-9);

    played->play(1.5, 101);
    now = 200;
    EXPECT_TRUE(
        testing::polled([&] { return std::abs(played->frame().seconds - 59.0 / 30) < 1e-6; }));
    EXPECT_TRUE(testing::polled([&] { return !played->isPlaying(); }));
}

// The player's thread is held right after it shows a frame, as a decoder too slow for the clock
// would hold it: the time it reports is the time it shows, not the clock's, and once let go it
// passes over frames already past to the one due, though never for a quarter second at once.
TEST_F(VideoPlayerTest, APlayerThatFallsBehindTheClockReportsTheTimeItShowsAndCatchesUp) {
    std::mutex mutex;
    std::condition_variable turn;
    bool hold = false;
    bool held = false;
    int shown = 0;
    VideoPlayer played(
        clip(), [this] { return now.load(); },
        [&] {
            std::unique_lock lock(mutex);
            ++shown;
            held = hold;
            turn.notify_all();
            turn.wait(lock, [&] { return !hold; });
        });
    now = 10;
    played.play(0, 10);
    ASSERT_TRUE(testing::polled([&] { return played.isPlaying(); }));
    now = 10.02;  // within the first frame: keeping up, the clock's time
    EXPECT_NEAR(played.currentTime(), 0.02, 1e-9);

    std::unique_lock lock(mutex);
    hold = true;
    // Frame 1 falls due at 10.033 and is passed over as late from 10.067: the player shows it,
    // however late its thread gets there, and is held on it.
    now = 10.04;
    ASSERT_TRUE(turn.wait_for(lock, std::chrono::seconds(5), [&] { return held; }));
    now = 10.51;
    EXPECT_NEAR(played.frame().seconds, 1.0 / 30, 1e-6);
    EXPECT_NEAR(played.currentTime(), 2.0 / 30, 1e-6);  // frame 1 gives way at 2/30 at the latest
    hold = false;
    lock.unlock();
    turn.notify_all();
    EXPECT_TRUE(testing::polled([&] { return std::abs(played.frame().seconds - 0.5) < 1e-6; }));
    EXPECT_NEAR(played.currentTime(), 0.51, 1e-9);
    lock.lock();
    EXPECT_EQ(shown, 4);  // frames 0, 1, 9 (no picture stays a quarter second) and 15
}

// The mean of each of R, G and B over the frame.
std::array<double, 3> meanRGB(const PlayerFrame& frame) {
    std::array<double, 3> sums{};
    for (std::size_t i = 0; i < frame.rgba.size(); i += 4)
        for (std::size_t channel = 0; channel < 3; ++channel)
            sums[channel] += frame.rgba[i + channel];
    auto pixels = static_cast<double>(frame.rgba.size() / 4);
    return {sums[0] / pixels, sums[1] / pixels, sums[2] / pixels};
}

// A lavfi picture of one flat colour, a few frames long.
std::vector<std::string> flatColour(const std::string& colour, const std::string& size,
                                    const std::string& conversion = {}) {
    return {"-f", "lavfi", "-i", "color=c=" + colour + ":s=" + size + ":r=25:d=0.12" + conversion};
}

TEST_F(VideoPlayerTest, StandardRangeColoursFollowThePicturesMatrixAndRange) {
    // A saturated green, where reading BT.709 as BT.601 is off by some 25 levels.
    static const struct {
        const char* name;
        const char* size;
        const char* matrix;  // that the picture is encoded with
        const char* range;
        std::vector<std::string> tags;
    } cases[] = {
        {"BT.709 limited",
         "64x36",
         "bt709",
         "tv",
         {"-color_trc", "bt709", "-color_primaries", "bt709", "-colorspace", "bt709"}},
        {"BT.709 full",
         "64x36",
         "bt709",
         "pc",
         {"-color_range", "pc", "-color_trc", "bt709", "-color_primaries", "bt709", "-colorspace",
          "bt709"}},
        {"BT.601 limited", "64x36", "bt601", "tv", {"-colorspace", "smpte170m"}},
        {"unmarked HD", "1280x720", "bt709", "tv", {}},
        {"unmarked SD", "64x36", "bt601", "tv", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = makeClip(folder / "colour.mp4",
                             flatColour("0x33cc33", c.size,
                                        std::string(",format=rgb24,scale=out_color_matrix=") +
                                            c.matrix + ":out_range=" + c.range + ",format=yuv420p"),
                             joined(testing::untaggedH264(), c.tags));
        auto played = player(clip);
        seek(*played, 0.001);
        auto rgb = meanRGB(played->frame());
        EXPECT_NEAR(rgb[0], 0x33, 3);
        EXPECT_NEAR(rgb[1], 0xcc, 3);
        EXPECT_NEAR(rgb[2], 0x33, 3);
    }
}

TEST_F(VideoPlayerTest, HDRPicturesAreToneMappedForAStandardRangeScreen) {
    // Shown as they are, the PQ grey reads 128 and the HLG red (197, 38, 30).
    static const struct {
        const char* transfer;
        const char* colour;
        std::array<double, 3> low, high;
    } cases[] = {
        {"smpte2084", "gray", {145, 145, 145}, {190, 190, 190}},
        {"arib-std-b67", "0xc02020", {210, 0, 0}, {240, 15, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transfer);
        auto clip = makeClip(
            folder / "hdr.mp4", flatColour(c.colour, "64x36"),
            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-color_trc",
             c.transfer, "-color_primaries", "bt2020", "-colorspace", "bt2020nc"});
        auto played = player(clip);
        seek(*played, 0.001);
        auto rgb = meanRGB(played->frame());
        for (std::size_t channel = 0; channel < 3; ++channel) {
            EXPECT_GE(rgb[channel], c.low[channel]) << channel;
            EXPECT_LE(rgb[channel], c.high[channel]) << channel;
        }
    }
}

TEST_F(VideoPlayerTest, AFileThatCannotBeReadReportsItsSentence) {
    testing::writeFile(folder / "garbage.mp4", std::string(4096, 'x'));
    auto played = player(folder / "garbage.mp4");
    seek(*played, 0.001);  // still completes
    EXPECT_EQ(played->error(), Refusals::videoNoPicture);
    EXPECT_TRUE(played->frame().rgba.empty());
}

// A movie is tried in a helper process before a player opens it: that holds up the player's
// own thread, never the caller's (the window). The helper here waits for the test's word.
TEST_F(VideoPlayerTest, OpeningAMovieHoldsUpNothingButThePlayer) {
    const auto word = folder / "go";
    const auto helper = folder / "trial";
    testing::writeFile(helper, "#!/bin/sh\nfor i in $(seq 600); do [ -e '" + word.string() +
                                   "' ] && exec '" VELTRIN_TEST_ROOT
                                   "/Helpers/VeltrinMovieTrial' \"$@\"; sleep 0.1; done\nexit 1\n");
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    MovieTrial::tryWith(helper);
    auto played = player(clip());
    testing::writeFile(word, "");
    seek(*played, 0.001);
    MovieTrial::tryWith(VELTRIN_TEST_ROOT "/Helpers/VeltrinMovieTrial");
    EXPECT_EQ(played->error(), std::nullopt);
    EXPECT_FALSE(played->frame().rgba.empty());
}

TEST_F(VideoPlayerTest, GoingAwayDuringASeekOrPlaybackJoinsTheThread) {
    auto url = clip();
    for (int i = 0; i < 3; ++i) {
        auto played = player(url);
        played->seek(1.5);
        played->play(0, 0);
    }
}

}  // namespace
}  // namespace veltrin
