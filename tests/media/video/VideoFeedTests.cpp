#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "VeltrinCore/video/VideoPlanner.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/VideoFeed.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::joined;
using testing::makeClip;
using testing::testPicture;

// Small pictures need their BT.709 tags, or they count as an older colour standard.
VideoSource probed(const std::filesystem::path& clip) {
    return VideoSource::open(clip, static_cast<std::int64_t>(std::filesystem::file_size(clip)));
}

VideoPlan planFor(const VideoSource& source, std::int64_t shortSide, double maxFps) {
    VideoRules rules{1, {shortSide, 3840, maxFps}, {"crf", 2000, 23, {}}, {}, {128, 160}, {0.9},
                     {}};
    auto outcome = VideoPlanner::plan(source.probe, rules, 600'000'000);
    EXPECT_TRUE(std::holds_alternative<VideoPlan>(outcome));
    return std::get<VideoPlan>(outcome);
}

// Every frame the feed hands on, or only their count.
struct Collected {
    std::vector<std::string> frames;
    std::int64_t count = 0;
    std::int64_t keepFirst = 1;
    std::int64_t stopAfter = -1;

    VideoFeed::Consume consumer() {
        return [this](const std::uint8_t* frame, std::size_t bytes) {
            if (count == stopAfter)
                return false;
            if (count < keepFirst)
                frames.emplace_back(reinterpret_cast<const char*>(frame), bytes);
            ++count;
            return true;
        };
    }
};

double lumaPSNR(const std::string& a, const std::string& b, std::size_t lumaBytes) {
    double squares = 0;
    for (std::size_t i = 0; i < lumaBytes; ++i) {
        double difference = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        squares += difference * difference;
    }
    return 10 * std::log10(255.0 * 255.0 / std::max(squares / double(lumaBytes), 1e-9));
}

TEST(VideoFeed, TurnsPortraitVideoUpright) {
    testing::TemporaryFolder folder;
    auto landscape =
        makeClip(folder / "landscape.mp4", testPicture("1920x1080", 30, 0.5), testing::bt709H264());
    auto portrait = testing::turnedClip(folder / "portrait.mp4", landscape, 90);
    auto source = probed(portrait);
    auto plan = planFor(source, 720, 30);
    ASSERT_EQ(plan.width, 720);
    ASSERT_EQ(plan.height, 1280);

    Collected collected;
    auto fed = VideoFeed::stream(source, plan, collected.consumer());
    EXPECT_EQ(fed.frames, 15);
    ASSERT_EQ(collected.frames.front().size(), 720u * 1280 * 3 / 2);
    // ffmpeg turns the picture by its display matrix itself.
    auto reference = folder / "reference.yuv";
    ASSERT_TRUE(testing::runQuietly({"ffmpeg", "-v", "error", "-i", portrait.string(), "-vf",
                                     "scale=720:1280", "-frames:v", "1", "-pix_fmt", "yuv420p",
                                     "-f", "rawvideo", reference.string()}));
    EXPECT_GE(lumaPSNR(collected.frames.front(), testing::readFile(reference), 720 * 1280), 30);
}

TEST(VideoFeed, ResamplesOntoThePlansRate) {
    testing::TemporaryFolder folder;
    auto fast =
        probed(makeClip(folder / "fast.mp4", testPicture("160x120", 60, 10), testing::bt709H264()));
    Collected collected;
    auto fed = VideoFeed::stream(fast, planFor(fast, 144, 30), collected.consumer());
    EXPECT_EQ(fed.frames, 300);
    EXPECT_EQ(fed.start, 0);

    Collected stopping;
    stopping.stopAfter = 10;
    EXPECT_EQ(VideoFeed::stream(fast, planFor(fast, 144, 30), stopping.consumer()).frames, 10);
}

double meanLuma(const std::string& frame, std::size_t lumaBytes) {
    double sum = 0;
    for (std::size_t i = 0; i < lumaBytes; ++i)
        sum += static_cast<unsigned char>(frame[i]);
    return sum / static_cast<double>(lumaBytes);
}

// Cuts of a tenth of a second each, long after the clip's one key picture: the demuxer indexes
// every picture from there to each cut again, only to prime the decoder, thousands of them for
// each second that plays. The feed hands on what plays.
TEST(VideoFeed, FeedsAClipCutIntoManyShortEdits) {
    testing::TemporaryFolder folder;
    auto made = makeClip(folder / "made.mp4", testPicture("160x90", 25, 16),
                         joined(testing::bt709H264(), {"-g", "400"}));
    std::vector<testing::Edit> cuts;
    for (int i = 0; i < 40; ++i)
        cuts.push_back({0.1, 12 + 0.1 * i});
    testing::writeFile(folder / "cut.mp4", testing::withEdits(testing::readFile(made), 0, cuts));
    auto cut = probed(folder / "cut.mp4");
    Collected collected;
    EXPECT_EQ(VideoFeed::stream(cut, planFor(cut, 90, 25), collected.consumer()).frames, 100);
}

TEST(VideoFeed, ToneMapsHLG) {
    testing::TemporaryFolder folder;
    auto clip = [&](const char* name, const char* transfer, const char* primaries,
                    const char* matrix) {
        return probed(makeClip(
            folder / name, testPicture("640x480", 25, 0.4),
            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-color_trc",
             transfer, "-color_primaries", primaries, "-colorspace", matrix}));
    };
    auto hlg = clip("hlg.mp4", "arib-std-b67", "bt2020", "bt2020nc");
    auto sdr = clip("sdr.mp4", "bt709", "bt709", "bt709");
    ASSERT_EQ(hlg.probe.colour, VideoProbe::Colour::hlg);
    Collected hlgFrames, sdrFrames;
    EXPECT_EQ(VideoFeed::stream(hlg, planFor(hlg, 480, 30), hlgFrames.consumer()).frames, 10);
    VideoFeed::stream(sdr, planFor(sdr, 480, 30), sdrFrames.consumer());
    // The same code values read as HLG and mapped to standard range come out clearly darker
    // than when read as BT.709, yet keep their contrast.
    const auto& frame = hlgFrames.frames.front();
    EXPECT_LT(meanLuma(frame, 640 * 480) + 10, meanLuma(sdrFrames.frames.front(), 640 * 480));
    auto [darkest, brightest] =
        std::minmax_element(frame.begin(), frame.begin() + 640 * 480, [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        });
    EXPECT_GT(static_cast<unsigned char>(*brightest) - static_cast<unsigned char>(*darkest), 100);
}

TEST(VideoFeed, RefusesPicturesThatChangeOrBreak) {
    testing::TemporaryFolder folder;
    // Two transport streams of different sizes joined: the picture changes size midway.
    auto first = makeClip(folder / "a.ts", testPicture("320x240", 25, 1), testing::bt709H264());
    auto second = makeClip(folder / "b.ts", testPicture("160x120", 25, 1), testing::bt709H264());
    auto changing =
        makeClip(folder / "joined.mp4", {"-i", "concat:" + first.string() + "|" + second.string()},
                 {"-c", "copy"});
    auto source = probed(changing);
    Collected collected;
    EXPECT_EQ(testing::sentenceOf([&] {
                  VideoFeed::stream(source, planFor(source, 240, 30), collected.consumer());
              }),
              Refusals::videoNoPicture);

    auto clip = makeClip(folder / "clip.mp4", testPicture("320x240", 25, 2), testing::bt709H264());
    auto bytes = testing::readFile(clip);
    auto damaged = bytes;
    for (std::size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; i += 7)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x55);
    testing::writeFile(folder / "damaged.mp4", damaged);
    auto broken = probed(folder / "damaged.mp4");
    EXPECT_EQ(testing::sentenceOf([&] {
                  VideoFeed::stream(broken, planFor(broken, 240, 30), collected.consumer());
              }),
              Refusals::videoNoPicture);

    auto tilted = probed(clip);
    tilted.probe.rotation.reset();
    EXPECT_EQ(testing::sentenceOf([&] {
                  VideoFeed::stream(tilted, planFor(probed(clip), 240, 30), collected.consumer());
              }),
              Refusals::videoTilted);
}

}  // namespace
}  // namespace veltrin
