#include <gtest/gtest.h>

#include <algorithm>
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

// Sources with sound, and the encoder's stream of pictures to mux with them: by default a
// 3-second 25 fps clip, its pictures with B-frames as the encoder leaves them (Matroska,
// millisecond times).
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
    // The pictures the encoder is fed from `original`: from its first picture on, 25 a second
    // with gaps filled, as the frame feeder gives them.
    std::filesystem::path picturesOf(const std::filesystem::path& original) {
        return testing::makeClip(
            folder / "video.mkv", {"-i", original.string()},
            {"-an", "-vf", "setpts=PTS-STARTPTS", "-fps_mode", "cfr", "-r", "25", "-c:v", "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    }
    void mux(const std::filesystem::path& original, bool includeAudio) {
        mux(original, encoded(), 0, includeAudio);
    }
    void mux(const std::filesystem::path& original, const std::filesystem::path& pictures,
             double videoStart, bool includeAudio = true) {
        opened = VideoSource::open(original, 1);
        EncodeContext context{folder.path(), runState,     log,
                              systemClock(), std::nullopt, testMuxFail};
        VideoMux::once(context, pictures, opened, rules, 25, 1, videoStart, copy, includeAudio);
        plan.passesAudio = opened.audioStream.has_value();
    }
    bool passes(double videoStart = 0) { return CopyCheck::passes(copy, plan, opened, videoStart); }
    // Muxes `original` copying its sound where whole packets can carry it, and again encoding
    // it anew, and expects both copies to play at every mid-second the pitch the source plays
    // `videoStart` later, and to pass the copy check.
    void expectSoundInStep(const std::filesystem::path& original, double videoStart) {
        const auto pictures = picturesOf(original);
        std::vector<int> played;
        for (const std::int64_t limit : {160, 0}) {
            SCOPED_TRACE(limit ? "copied" : "encoded");
            rules.audio.passthroughMaxKbps = limit;
            mux(original, pictures, videoStart);
            const int seconds =
                static_cast<int>(std::stod(probe(copy, "stream=duration -select_streams v")));
            if (played.empty())
                played = testing::pitchSteps(original, videoStart, seconds);
            EXPECT_GE(std::count_if(played.begin(), played.end(), [](int s) { return s >= 0; }),
                      seconds / 3);
            EXPECT_EQ(testing::pitchSteps(copy, 0, seconds), played);
            EXPECT_TRUE(passes(videoStart));
        }
    }

    testing::TemporaryFolder folder;
    std::filesystem::path copy = folder / "out.mp4";
    VideoRules rules{1, {240, 640, 30}, {"crf", 2000, 30, {}}, {}, {128, 160}, {0.9}, {}};
    VideoPlan plan{320, 240, 25, 1, "crf", 1000, 23.0, 1000, 1000, 3, "3.0", false, {}, true};
    VideoSource opened;
    RunState runState;
    std::ostringstream log;
    std::optional<std::string> testMuxFail;
};

TEST_F(VideoMuxTest, MakesAFastStartCopyOnThePlansGrid) {
    mux(source("stereo", "aac"), true);
    EXPECT_EQ(probe(copy, "stream=codec_tag_string,r_frame_rate,nb_frames"),
              "avc1,25/1,75\nmp4a,0/0,142\n");
    EXPECT_TRUE(passes());
    EXPECT_EQ(log.str(), "");

    plan.width = 480;
    EXPECT_FALSE(passes());
    plan.width = 320;
    plan.passesAudio = false;
    EXPECT_FALSE(passes());
    plan.passesAudio = true;
    opened.probe.durationSeconds += 1.5;
    EXPECT_FALSE(passes());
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
        EXPECT_TRUE(passes());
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
        EXPECT_TRUE(passes());
        double start = -1;
        double length = 0;
        const auto sound = probe(copy, "stream=start_time,duration -select_streams a");
        EXPECT_EQ(std::sscanf(sound.c_str(), "%lf,%lf", &start, &length), 2) << sound;
        EXPECT_NEAR(start, 0, 0.001);
        EXPECT_NEAR(length, 3, 0.05);
    }
    EXPECT_EQ(log.str(), "");
}

// An editor's movie plays what the edit lists of its tracks keep, at their times; a copy plays
// the same sound at each moment, leaving out the packets the source decodes only to prime the
// decoder after each cut and the overhang of a packet an edit cuts.
TEST_F(VideoMuxTest, AnEditedMovieKeepsItsSoundInStep) {
    const auto bytes = testing::readFile(testing::makeClip(
        folder / "made.mp4",
        testing::joined(testing::testPicture("160x90", 25, 30), testing::steppedTone(30)),
        testing::joined(testing::untaggedH264(), {"-c:a", "aac", "-b:a", "128k"})));
    plan.width = 160;
    plan.height = 90;
    const std::vector<testing::Edit> tenCut{{12.25, 0}, {15, 15}};
    const auto halves = testing::cuts(10, 2, 1);
    std::vector<testing::Edit> spaced;
    std::vector<testing::Edit> reversed;
    for (int i = 0; i < 10; ++i) {
        spaced.insert(spaced.end(), {{1, 2.0 * i}, {1, -1}});
        reversed.push_back({2, 18.0 - 2 * i});
    }
    const std::vector<testing::Edit> loop(8, {2, 3});
    const auto fine = testing::cuts(60, 0.5, 0.2);
    const struct Case {
        const char* name;
        std::vector<testing::Edit> picture;  // nothing: as made
        std::vector<testing::Edit> sound;
    } cases[] = {
        {"as made", {}, {}},
        {"ten seconds cut out", tenCut, tenCut},
        {"a second kept of every two", halves, halves},
        {"an empty second after each kept one", spaced, spaced},
        {"a loop played eight times", loop, loop},
        {"parts in reverse order", reversed, reversed},
        {"cuts in the sound only", {}, halves},
        {"sixty cuts of 0.2 s", fine, fine},
        {"sound 0.3 s late beside a cut picture", halves, {{0.3, -1}, {29.7, 0}}},
        // The second of sound the demuxer reads ahead of the edit fits before it.
        {"sound from its fifth second 1.25 s late", {}, {{1.25, -1}, {20, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto edited = bytes;
        if (!c.picture.empty())
            edited = testing::withEdits(edited, 0, c.picture);
        if (!c.sound.empty())
            edited = testing::withEdits(edited, 1, c.sound);
        const auto original = folder / "edited.mp4";
        testing::writeFile(original, edited);
        expectSoundInStep(original, 0);
    }
    EXPECT_EQ(log.str(), "");
}

// Sound keeps its place on the picture's timeline when it starts after the picture, in whatever
// codec the source holds it, and when the picture starts after it.
TEST_F(VideoMuxTest, SoundKeepsItsPlaceOnThePicturesTimeline) {
    plan.width = 160;
    plan.height = 90;
    const struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> sound;  // output options of the sound
        double late;                     // seconds the sound starts after the picture
        std::vector<testing::Edit> edits;
    } cases[] = {
        {"PCM", "pcm.mov", {"-c:a", "pcm_s16le"}, 0, {}},
        {"PCM 0.7 s late", "late-pcm.mov", {"-c:a", "pcm_s16le"}, 0.7, {}},
        {"PCM behind a 0.3 s empty edit",
         "edit-pcm.mov",
         {"-c:a", "pcm_s16le"},
         0,
         {{0.3, -1}, {12, 0}}},
        {"IMA 0.7 s late", "late-ima.mov", {"-c:a", "adpcm_ima_qt"}, 0.7, {}},
        {"AAC 0.7 s late", "late-aac.mov", {"-c:a", "aac", "-b:a", "128k"}, 0.7, {}},
        {"AAC in fragments",
         "fragments.mp4",
         {"-c:a", "aac", "-b:a", "128k", "-movflags", "frag_keyframe+empty_moov"},
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto original = testing::makeClip(
            folder / c.file,
            testing::joined(testing::joined(testing::testPicture("160x90", 25, 12),
                                            {"-itsoffset", std::to_string(c.late)}),
                            testing::steppedTone(12)),
            testing::joined(testing::untaggedH264(), c.sound));
        if (!c.edits.empty())
            testing::writeFile(original,
                               testing::withEdits(testing::readFile(original), 1, c.edits));
        expectSoundInStep(original, 0);
    }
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
