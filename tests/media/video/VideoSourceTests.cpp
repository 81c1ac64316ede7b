#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinCore/preview/VideoFactsComparison.h"
#include "VeltrinCore/video/VideoPlanner.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/VideoFactsReader.h"
#include "VeltrinMedia/video/VideoHeader.h"
#include "VeltrinMedia/video/VideoSource.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::joined;
using testing::makeClip;
using testing::testPicture;
using testing::tone;

std::vector<std::string> tagged(const std::string& transfer, const std::string& primaries,
                                const std::string& matrix) {
    return joined(testing::untaggedH264(),
                  {"-color_trc", transfer, "-color_primaries", primaries, "-colorspace", matrix});
}

VideoSource probed(const std::filesystem::path& clip) {
    return VideoSource::open(clip, static_cast<std::int64_t>(std::filesystem::file_size(clip)));
}

TEST(VideoSource, ProbesPictureSoundAndTurn) {
    testing::TemporaryFolder folder;
    auto inputs = joined(testPicture("1920x1080", 30, 2), tone("stereo", 2));
    auto bt709 = joined(tagged("bt709", "bt709", "bt709"), {"-c:a", "aac", "-b:a", "128k"});
    auto landscape = probed(makeClip(folder / "landscape.mp4", inputs, bt709));
    auto portrait = probed(testing::turnedClip(folder / "portrait.mp4", landscape.url, 90));

    const auto& probe = landscape.probe;
    EXPECT_NEAR(probe.durationSeconds, 2, 0.05);
    EXPECT_EQ(probe.width, 1920);
    EXPECT_EQ(probe.height, 1080);
    EXPECT_EQ(probe.rotation, 0);
    EXPECT_DOUBLE_EQ(probe.fps, 30);
    EXPECT_EQ(probe.colour, VideoProbe::Colour::sdr709);
    EXPECT_FALSE(probe.fullRange || probe.hasAlpha || probe.scaledTime);
    EXPECT_EQ(probe.videoTracks, 1);
    EXPECT_EQ(probe.audioTracks, 1);
    EXPECT_EQ(probe.audioChannels, 2);
    EXPECT_TRUE(probe.audioIsAAC);
    EXPECT_NEAR(static_cast<double>(probe.audioBitsPerSecond), 128'000, 20'000);
    EXPECT_TRUE(landscape.audioStream);
    EXPECT_NEAR(landscape.trackEnd - landscape.trackStart, probe.durationSeconds, 1e-9);

    EXPECT_EQ(portrait.probe.rotation, 90);
    EXPECT_EQ(portrait.probe.displayWidth(), 1080);
    EXPECT_EQ(portrait.probe.displayHeight(), 1920);
}

TEST(VideoSource, ColourClassesAndTracks) {
    testing::TemporaryFolder folder;
    auto small = testPicture("640x480", 25, 0.5);
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        std::vector<std::string> options;
        VideoProbe::Colour colour;
    } cases[] = {
        {"pq", small, tagged("smpte2084", "bt2020", "bt2020nc"), VideoProbe::Colour::unproven},
        {"hlg", small, tagged("arib-std-b67", "bt2020", "bt2020nc"), VideoProbe::Colour::hlg},
        {"hlg with bt709 primaries", small, tagged("arib-std-b67", "bt709", "bt2020nc"),
         VideoProbe::Colour::unproven},
        {"untagged 640x480", small, testing::untaggedH264(), VideoProbe::Colour::older},
        {"untagged 1280x720", testPicture("1280x720", 25, 0.5), testing::untaggedH264(),
         VideoProbe::Colour::sdr709},
        {"601 matrix", small, tagged("bt709", "bt709", "smpte170m"), VideoProbe::Colour::older},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = makeClip(folder / "clip.mp4", c.inputs, c.options);
        EXPECT_EQ(probed(clip).probe.colour, c.colour);
    }

    auto surround = probed(makeClip(folder / "surround.mov",
                                    joined(testPicture("320x240", 25, 1), tone("5.1", 1)),
                                    joined(testing::untaggedH264(), {"-c:a", "pcm_s16le"})))
                        .probe;
    EXPECT_EQ(surround.audioChannels, 6);
    EXPECT_FALSE(surround.audioIsAAC);
    EXPECT_EQ(surround.audioBitsPerSecond, 6 * 16 * 48'000);

    auto twoPictures = probed(makeClip(
        folder / "two.mp4", joined(testPicture("320x240", 25, 1), testPicture("320x240", 25, 1)),
        joined(testing::untaggedH264(), {"-map", "0:v", "-map", "1:v"})));
    EXPECT_EQ(twoPictures.probe.videoTracks, 2);

    auto soundOnly = probed(makeClip(folder / "sound.mp4", tone("stereo", 1), {"-c:a", "aac"}));
    EXPECT_EQ(soundOnly.probe.videoTracks, 0);
    EXPECT_EQ(soundOnly.videoStream, -1);

    VideoRules rules{1, {720, 1280, 30}, {"crf", 2000, 23, {}}, {}, {128, 160}, {0.9}, {}};
    EXPECT_EQ(std::get<VideoRefusal>(VideoPlanner::plan(twoPictures.probe, rules, 600'000'000)),
              VideoRefusal::severalTracks);
    EXPECT_EQ(std::get<VideoRefusal>(VideoPlanner::plan(soundOnly.probe, rules, 600'000'000)),
              VideoRefusal::noVideo);
}

// The check of the sample tables before FFmpeg opens a file lets through what real recordings
// claim: fragments that hold their samples in runs, and a sound of a sample per audio frame.
TEST(VideoSource, OpensFragmentsAndLongTablesOfSound) {
    testing::TemporaryFolder folder;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        double seconds;
    } cases[] = {
        {"fragments.mp4",
         joined(testing::bt709H264(), {"-c:a", "aac", "-movflags", "frag_keyframe+empty_moov"}), 2},
        {"sound.mov", joined(testing::bt709H264(), {"-c:a", "pcm_s16le"}), 30},
        {"ima.mov", joined(testing::bt709H264(), {"-c:a", "adpcm_ima_qt", "-ac", "1"}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = makeClip(
            folder / c.name,
            joined(testPicture("160x90", 25, c.seconds), tone("stereo", c.seconds)), c.options);
        auto source = probed(clip);
        EXPECT_EQ(source.probe.videoTracks, 1);
        EXPECT_EQ(source.probe.audioTracks, 1);
        EXPECT_NEAR(source.probe.durationSeconds, c.seconds, 0.1);
    }
}

// Every reader of a video says the frame rate its pictures show: the probe the copy is planned
// from, the preview's facts and the sizing of added files. A movie fragmented at every picture,
// which FFmpeg reads as 3600/7 fps, shows its 30; a variable-rate clip keeps its average of
// about 20 (60 pictures, 30 in its first second and 30 in the two after).
TEST(VideoSource, EveryReaderSaysTheRateThePicturesShow) {
    testing::TemporaryFolder folder;
    const auto withB = joined(testing::bt709H264(), {"-preset", "veryfast"});
    const auto plain =
        makeClip(folder / "plain.mp4", joined(testPicture("320x240", 30, 8), tone("stereo", 8)),
                 joined(withB, {"-c:a", "ac3"}));
    const auto fragmented = testing::fragmentedAtEveryPicture(folder / "fragmented.mp4", plain);
    const auto variable =
        makeClip(folder / "variable.mp4", testPicture("320x240", 30, 3),
                 joined(testing::bt709H264(), {"-vf",
                                               "select='lt(n,30)+gte(n,30)*not(mod(n,2))',"
                                               "setpts='if(lt(N,30),N/30,1+(N-30)/15)/TB'",
                                               "-fps_mode", "passthrough"}));
    const struct {
        const char* name;
        std::filesystem::path clip;
        double fps;
        double within;
        const char* shown;
    } cases[] = {
        {"fragmented at every picture with AC-3 sound", fragmented, 30, 1e-6, "30 fps"},
        {"variable rate", variable, 20, 0.5, "20.22 fps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = probed(c.clip);
        EXPECT_NEAR(source.probe.fps, c.fps, c.within);
        const auto facts = VideoFactsReader::read(c.clip);
        ASSERT_TRUE(facts);
        EXPECT_EQ(VideoFactsComparison::frameRate(*facts), c.shown);
        const auto header = VideoHeader::read(c.clip);
        ASSERT_TRUE(header);
        EXPECT_NEAR(header->fps, c.fps, c.within);
    }
}

// FFmpeg's muxer, fragmenting pictures with B-frames at every picture under one segment index,
// writes the fragments that start before the one before them with negative durations, which
// its demuxer sums into a length of months. Every reader says the length the pictures play.
TEST(VideoSource, ASegmentIndexThatRunsBackwardsIsReadAsItsFragmentsPlay) {
    testing::TemporaryFolder folder;
    const auto clip =
        makeClip(folder / "indexed.mp4", joined(testPicture("320x240", 30, 4), tone("stereo", 4)),
                 joined(testing::bt709H264(), {"-preset", "veryfast", "-c:a", "aac", "-movflags",
                                               "frag_every_frame+dash+global_sidx"}));
    const auto source = probed(clip);
    EXPECT_NEAR(source.probe.durationSeconds, 4, 0.01);
    const auto facts = VideoFactsReader::read(clip);
    ASSERT_TRUE(facts);
    EXPECT_NEAR(facts->seconds, 4, 0.01);
    const auto header = VideoHeader::read(clip);
    ASSERT_TRUE(header);
    EXPECT_NEAR(header->seconds, 4, 0.1);
}

// A cut whose later pieces name media past the track's end plays only its earlier pieces, as
// FFmpeg shows it, though FFmpeg states the media's length: its copy would hold its last
// picture for the rest.
TEST(VideoSource, PiecesOfMediaPastTheTracksEndPlayNothing) {
    testing::TemporaryFolder folder;
    const auto made =
        makeClip(folder / "made.mp4", testPicture("160x90", 25, 4), testing::bt709H264());
    testing::writeFile(folder / "cut.mp4", testing::withEdits(testing::readFile(made), 0,
                                                              {{1, 0}, {1, 2}, {1, 4.5}, {1, 6}}));
    EXPECT_NEAR(probed(folder / "cut.mp4").probe.durationSeconds, 2, 0.05);
}

TEST(VideoSource, RefusesWhatItCannotRead) {
    testing::TemporaryFolder folder;
    auto clip = makeClip(folder / "clip.mp4", testPicture("320x240", 25, 2),
                         joined(testing::untaggedH264(), {"-movflags", "+faststart"}));
    auto bytes = testing::readFile(clip);
    testing::writeFile(folder / "truncated.mp4", bytes.substr(0, bytes.size() / 2));
    testing::writeFile(folder / "garbage.mp4", std::string(4096, 'x'));
    testing::writeFile(folder / "playlist.mp4", "#EXTM3U\n#EXTINF:1,\nclip.mp4\n");
    for (const char* name : {"truncated.mp4", "garbage.mp4", "playlist.mp4", "missing.mp4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testing::sentenceOf([&] { VideoSource::open(folder / name, 1000); }),
                  Refusals::videoNoPicture);
    }
}

}  // namespace
}  // namespace veltrin
