#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/CopyCheck.h"
#include "VeltrinPlatform/system/SystemClock.h"
#include "VeltrinWorker/video/VideoMux.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::outputOf;

std::string probe(const std::filesystem::path& file, const std::string& entries) {
    return outputOf("ffprobe -v error -show_entries " + entries + " -of csv=p=0 " + file.string());
}

// A 3-second 25 fps source with sound, and an encoded stream of its pictures with B-frames
// as the encoder leaves it: Matroska, millisecond times.
class VideoMuxTest : public ::testing::Test {
  protected:
    std::filesystem::path source(const std::string& sound, const std::string& codec) {
        return testing::makeClip(
            folder / ("source-" + sound + codec + ".mov"),
            testing::joined(testing::testPicture("320x240", 25, 3), testing::tone(sound, 3)),
            testing::joined(testing::untaggedH264(), {"-c:a", codec, "-b:a", "128k"}));
    }
    std::filesystem::path encoded() {
        return testing::makeClip(
            folder / "video.mkv", testing::testPicture("320x240", 25, 3),
            {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-pix_fmt", "yuv420p"});
    }
    void mux(const std::filesystem::path& original, bool includeAudio) {
        auto opened = VideoSource::open(original, 1);
        EncodeContext context{folder.path(), runState,     log,
                              systemClock(), std::nullopt, testMuxFail};
        VideoMux::once(context, encoded(), opened, rules, 25, 1, 0, copy, includeAudio);
        plan.passesAudio = opened.audioStream.has_value();
        seconds = opened.probe.durationSeconds;
    }

    testing::TemporaryFolder folder;
    std::filesystem::path copy = folder / "out.mp4";
    VideoRules rules{1, {240, 640, 30}, {"crf", 2000, 30, {}}, {}, {128, 160}, {0.9}, {}};
    VideoPlan plan{320, 240, 25, 1, "crf", 1000, 23.0, 1000, 1000, 3, "3.0", false, {}, true};
    double seconds = 0;
    RunState runState;
    std::ostringstream log;
    std::optional<std::string> testMuxFail;
};

TEST_F(VideoMuxTest, MakesAFastStartCopyOnThePlansGrid) {
    mux(source("stereo", "aac"), true);
    EXPECT_EQ(probe(copy, "stream=codec_tag_string,r_frame_rate,nb_frames"),
              "avc1,25/1,75\nmp4a,0/0,142\n");
    EXPECT_TRUE(CopyCheck::passes(copy, plan, seconds));
    EXPECT_EQ(log.str(), "");

    plan.width = 480;
    EXPECT_FALSE(CopyCheck::passes(copy, plan, seconds));
    plan.width = 320;
    plan.passesAudio = false;
    EXPECT_FALSE(CopyCheck::passes(copy, plan, seconds));
    EXPECT_FALSE(CopyCheck::passes(copy, plan, seconds + 1.5));
}

TEST_F(VideoMuxTest, SoundBeyondThePassThroughLimitIsEncodedAgain) {
    struct Case {
        const char* layout;
        const char* codec;
        std::string streams;
    } cases[] = {
        {"5.1", "aac", "aac,48000,2\n"},
        {"mono", "pcm_s16le", "aac,48000,1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        mux(source(c.layout, c.codec), true);
        EXPECT_EQ(probe(copy, "stream=codec_name,sample_rate,channels -select_streams a"),
                  c.streams);
        EXPECT_TRUE(CopyCheck::passes(copy, plan, seconds));
    }
    mux(source("stereo", "aac"), false);
    EXPECT_EQ(probe(copy, "stream=codec_type"), "video\n");
}

// A writer that cuts a fragment per picture times each fragment's sound on its own and rounds
// it, so that one may start before the one ahead of it ends (FFmpeg's does).
TEST_F(VideoMuxTest, SoundFromAFragmentedSourceIsCopiedInPlayingOrder) {
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> options;
    } cases[] = {
        {"a fragment per picture", "pictures.mp4", {"-movflags", "frag_every_frame+empty_moov"}},
        {"with B-frames",
         "b-frames.mp4",
         {"-preset", "veryfast", "-bf", "3", "-movflags", "frag_every_frame+empty_moov"}},
        {"a QuickTime movie", "pictures.mov", {"-movflags", "frag_every_frame"}},
        {"a fragment per key picture", "keys.mp4", {"-movflags", "frag_keyframe+empty_moov"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto original = testing::makeClip(
            folder / c.file,
            testing::joined(testing::testPicture("320x240", 25, 3), testing::tone("stereo", 3)),
            testing::joined(testing::joined(testing::untaggedH264(), c.options),
                            {"-c:a", "aac", "-b:a", "128k"}));
        mux(original, true);
        EXPECT_EQ(probe(copy, "stream=codec_tag_string,r_frame_rate"), "avc1,25/1\nmp4a,0/0\n");
        EXPECT_TRUE(CopyCheck::passes(copy, plan, seconds));
        double start = -1;
        double length = 0;
        const auto sound = probe(copy, "stream=start_time,duration -select_streams a");
        EXPECT_EQ(std::sscanf(sound.c_str(), "%lf,%lf", &start, &length), 2) << sound;
        EXPECT_NEAR(start, 0, 0.001);
        EXPECT_NEAR(length, 3, 0.05);
    }
    EXPECT_EQ(log.str(), "");
}

TEST_F(VideoMuxTest, TheTestHookFailsThePictureSide) {
    testMuxFail = "disk";
    try {
        mux(source("stereo", "aac"), true);
        ADD_FAILURE() << "the mux did not fail";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), Refusals::diskFull);
    }
    EXPECT_EQ(log.str(),
              "mux failed (video): writer -, video reader -, audio reader -\n"
              "copy failed at VideoMux/X264Run line 142: no error\n");
    EXPECT_TRUE(runState.diskFilled);
}

}  // namespace
}  // namespace veltrin
