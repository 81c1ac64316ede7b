#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/CopyCheck.h"
#include "VeltrinPlatform/system/SystemClock.h"
#include "VeltrinWorker/video/ProvenCopy.h"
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
    void mux(const std::filesystem::path& original,
             VideoMux::SoundWay sound = VideoMux::SoundWay::copiedWherePossible) {
        mux(original, encoded(), 0, sound);
    }
    void mux(const std::filesystem::path& original, const std::filesystem::path& pictures,
             double videoStart,
             VideoMux::SoundWay sound = VideoMux::SoundWay::copiedWherePossible) {
        opened = VideoSource::open(original, 1);
        EncodeContext context{folder.path(), runState,     log,
                              systemClock(), std::nullopt, testMuxFail};
        plan.passesAudio = opened.audioStream.has_value();
        carried = VideoMux::once(context, pictures, opened, rules, 25, 1, videoStart, copy, sound);
    }
    bool passes(double videoStart = 0) {
        verdict = CopyCheck::check(copy, plan, opened, videoStart, carried.gain);
        return verdict.passes();
    }
    // Muxes `original` from its first picture on, copying its sound where whole packets can
    // carry it and again encoding it anew, and expects both copies to play the source's sound,
    // as FFmpeg plays both, within 2 ms at every one of `moments` (seconds on the copy's
    // timeline, each just after a join) and at every half second between them, and to pass
    // the copy check.
    void expectSoundInStep(const std::filesystem::path& original, std::vector<double> moments) {
        const auto pictures = picturesOf(original);
        const double videoStart = std::stod(probe(original, "stream=start_time -select_streams v"));
        // FFmpeg plays a file from its earliest stream's start.
        const double fileStart = std::stod(probe(original, "format=start_time"));
        // As long as either plays: the sound may run on past the last picture.
        const double seconds = std::stod(probe(original, "format=duration"));
        // A stretch across a join would see each side's offset in half of it.
        auto acrossAJoin = [&](double at) {
            return std::any_of(moments.begin(), moments.end(),
                               [at](double join) { return join > at && join < at + 0.1; });
        };
        for (double at = 0.25; at < seconds - 0.1; at += 0.5)
            if (!acrossAJoin(at))
                moments.push_back(at);
        for (const auto sound :
             {VideoMux::SoundWay::copiedWherePossible, VideoMux::SoundWay::encoded}) {
            SCOPED_TRACE(sound == VideoMux::SoundWay::encoded ? "encoded"
                                                              : "copied where possible");
            mux(original, pictures, videoStart, sound);
            testing::expectInStep(original, videoStart - fileStart, copy, moments);
            EXPECT_TRUE(passes(videoStart)) << verdict.detail;
        }
    }

    testing::TemporaryFolder folder;
    std::filesystem::path copy = folder / "out.mp4";
    VideoRules rules{1, {240, 640, 30}, {"crf", 2000, 30, {}}, {}, {128, 160}, {0.9}, {}};
    VideoPlan plan{320, 240, 25, 1, "crf", 1000, 23.0, 1000, 1000, 3, "3.0", false, {}, true};
    VideoSource opened;
    MovieMux::Carried carried;
    CopyCheck::Verdict verdict;
    RunState runState;
    std::ostringstream log;
    std::optional<std::string> testMuxFail;
};

TEST_F(VideoMuxTest, MakesAFastStartCopyOnThePlansGrid) {
    mux(source("stereo", "aac"));
    EXPECT_EQ(probe(copy, "stream=codec_tag_string,r_frame_rate,nb_frames"),
              "avc1,25/1,75\nmp4a,0/0,142\n");
    EXPECT_TRUE(passes()) << verdict.detail;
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
        mux(source(c.layout, c.codec));
        EXPECT_EQ(probe(copy, "stream=codec_name,sample_rate,channels -select_streams a"),
                  c.streams);
        EXPECT_TRUE(passes()) << verdict.detail;
    }
    mux(source("stereo", "aac"), VideoMux::SoundWay::leftOut);
    EXPECT_EQ(probe(copy, "stream=codec_type"), "video\n");
}

// Sound that FFmpeg's AAC encoder, as it is set by default, coded with a difference a listener
// hears, and the copy check rightly refused.
TEST_F(VideoMuxTest, EncodedSoundPlaysAsItsSourceDoes) {
    const struct Case {
        const char* name;
        double seconds;
        std::vector<std::string> sound;  // inputs, then output options
    } cases[] = {
        // Its temporal noise shaping played a 10 ms burst of hiss at 0.33 s, some 20 dB over the
        // speech above 4 kHz.
        {"speech recorded over a DC offset that an Opus encode took out, leaving a slow swing "
         "under the pause before its first syllables",
         0.5,
         {"-i", VELTRIN_TEST_SOURCE_DIR "/tests/worker/video/speech-after-a-pause.flac", "-c:a",
          "pcm_s16le"}},
        // Keeping all up to 17 kHz, starved of bits, it played the noise 1.3 dB louder by its
        // end.
        {"45 s of white noise, its two channels unlike, as AAC at 192 kbit/s", 45,
         testing::joined(testing::joined(testing::noise(45, 1), testing::noise(45, 2)),
                         {"-filter_complex", "[1:a][2:a]amerge[a]", "-map", "0:v", "-map", "[a]",
                          "-c:a", "aac", "-b:a", "192k"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto original =
            testing::makeClip(folder / "source.mov", testing::testPicture("320x240", 25, c.seconds),
                              testing::joined(c.sound, testing::untaggedH264()));
        mux(original, picturesOf(original), 0, VideoMux::SoundWay::encoded);
        EXPECT_TRUE(passes()) << verdict.detail;
    }
}

// Where the check refuses the sound the worker's encoder makes at the rules' rate (as it does for
// sound that encoder cannot make so that it passes: the test hook "encoded-sound" stands in for
// such sound, "all-sound" for sound no way passes), the copy still gets its sound: the source's
// packets kept as they are where they are AAC an MP4 copy takes, whatever their rate, and
// otherwise, or where those are refused too, the sound encoded at half as much again the rate;
// each way tried once at most, in that order.
TEST_F(VideoMuxTest, SoundTheEncoderCannotMakeFallsBackToItsSourcesOrAHigherRate) {
    const std::string encodedLine = "copy check: sound [^\n]* \\(encoded\\)";
    const std::string copiedLine = "copy check: sound [^\n]* \\(copied\\)";
    const std::string higher = "; its sound is encoded anew at 192 kbit/s\n";
    const std::string higherPasses =
        "copy check: sound in step over \\d+ stretches \\(encoded at 192 kbit/s\\)\n";
    const std::string higherFails = "copy check: sound [^\n]* \\(encoded at 192 kbit/s\\)\n";
    const std::string kept = "; its source's sound is kept as it is\n";
    const struct Case {
        const char* name;
        std::vector<std::string> sound;  // output options
        const char* hook;
        bool passes;
        MovieMux::Sound carried;
        std::string logged;
    } cases[] = {
        {"AAC at 192 kbit/s, over the rate copied as it is",
         {"-c:a", "aac", "-b:a", "192k"},
         "encoded-sound",
         true,
         MovieMux::Sound::copied,
         encodedLine + kept + "copy check: sound in step over \\d+ stretches \\(copied\\)\n"},
        {"PCM",
         {"-c:a", "pcm_s16le"},
         "encoded-sound",
         true,
         MovieMux::Sound::encoded,
         encodedLine + higher + higherPasses},
        {"AAC at 192 kbit/s, no way passing",
         {"-c:a", "aac", "-b:a", "192k"},
         "all-sound",
         false,
         MovieMux::Sound::encoded,
         encodedLine + kept + copiedLine + higher + higherFails},
        {"AAC at 128 kbit/s, no way passing",
         {"-c:a", "aac", "-b:a", "128k"},
         "all-sound",
         false,
         MovieMux::Sound::encoded,
         copiedLine + "; its sound is encoded anew\n" + encodedLine + higher + higherFails},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto original = testing::makeClip(
            folder / "source.mov",
            testing::joined(testing::testPicture("320x240", 25, 3), testing::tone("stereo", 3)),
            testing::joined(testing::untaggedH264(), c.sound));
        opened = VideoSource::open(original, 1);
        plan.passesAudio = true;
        testMuxFail = c.hook;
        log.str("");
        EncodeContext context{folder.path(), runState,     log,
                              systemClock(), std::nullopt, testMuxFail};
        const auto made = ProvenCopy::make(context, encoded(), opened, rules, plan, 0, copy);
        EXPECT_EQ(made.verdict.passes(), c.passes) << made.verdict.detail;
        EXPECT_EQ(made.carried.sound, c.carried);
        EXPECT_TRUE(std::regex_match(log.str(), std::regex(c.logged))) << log.str();
    }
}

// Pink noise mastered loud, cut off at full scale, as Opus decodes it: 2-3 dB past full scale at
// its peaks, past which FFmpeg's AAC encoder turns each frame down (1.5 to 2 dB quieter on the
// whole, which the check rightly refuses), so that the copy's sound falls back on the higher rate,
// its peaks held under that.
TEST_F(VideoMuxTest, ALoudMasterPastFullScaleGetsACopyAsLoud) {
    const std::string loud =
        "[1:a][2:a]amerge,volume=6dB,aeval=max(-1\\,min(1\\,val(0)))|"
        "max(-1\\,min(1\\,val(1))):c=stereo[a]";
    const auto original = testing::makeClip(
        folder / "source.mp4",
        testing::joined(
            testing::testPicture("320x240", 25, 4),
            {"-f", "lavfi", "-i",
             "anoisesrc=color=pink:amplitude=1:sample_rate=48000:seed=1:duration=4", "-f", "lavfi",
             "-i", "anoisesrc=color=pink:amplitude=1:sample_rate=48000:seed=2:duration=4"}),
        testing::joined(testing::untaggedH264(), {"-filter_complex", loud, "-map", "0:v", "-map",
                                                  "[a]", "-c:a", "libopus", "-b:a", "96k"}));
    opened = VideoSource::open(original, 1);
    plan.passesAudio = true;
    EncodeContext context{folder.path(), runState, log, systemClock(), std::nullopt, testMuxFail};
    const auto made = ProvenCopy::make(context, encoded(), opened, rules, plan, 0, copy);
    EXPECT_TRUE(made.verdict.passes()) << made.verdict.detail;
    EXPECT_EQ(made.carried.sound, MovieMux::Sound::encoded);
    EXPECT_TRUE(std::regex_match(
        log.str(), std::regex("copy check: sound [^\n]* quieter [^\n]* \\(encoded\\); its sound is "
                              "encoded anew at 192 kbit/s\n"
                              "copy check: sound in step over \\d+ stretches \\(encoded at 192 "
                              "kbit/s\\)\n")))
        << log.str();
}

// A writer that cuts a fragment per picture times each fragment's sound on its own and rounds
// it, so that one may start before the one ahead of it ends (FFmpeg's does); FFmpeg reads the
// edit of a fragmented movie as a move of its track's times alone, pictures before the edit
// included.
TEST_F(VideoMuxTest, SoundFromAFragmentedSourceIsCopiedInPlayingOrder) {
    const std::vector<std::string> perPicture{"-movflags", "frag_every_frame+empty_moov"};
    const std::vector<std::string> bFrames{"-preset", "veryfast", "-bf", "3"};
    const std::vector<std::string> aac{"-c:a", "aac", "-b:a", "128k"};
    const std::vector<std::string> opus{"-c:a", "libopus", "-b:a", "96k"};
    const struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> options;
        std::vector<testing::Edit> picture = {};  // nothing: as made
        std::vector<testing::Edit> sound = {};
    } cases[] = {
        {"a fragment per picture", "pictures.mp4", testing::joined(perPicture, aac)},
        {"with B-frames", "b-frames.mp4",
         testing::joined(testing::joined(bFrames, perPicture), aac)},
        {"a QuickTime movie", "pictures.mov",
         testing::joined({"-movflags", "frag_every_frame"}, aac)},
        {"a fragment per key picture", "keys.mp4",
         testing::joined({"-movflags", "frag_keyframe+empty_moov"}, aac)},
        {"Opus, a fragment per picture", "opus.mp4", testing::joined(perPicture, opus)},
        {"Opus with B-frames", "opus-b-frames.mp4",
         testing::joined(testing::joined(bFrames, perPicture), opus)},
        {"ALAC, a fragment per picture", "alac.mp4", testing::joined(perPicture, {"-c:a", "alac"})},
        {"edited: the picture from 1 s on, the sound 0.3 s late from 1 s on",
         "edited.mp4",
         testing::joined({"-movflags", "frag_keyframe+empty_moov+default_base_moof"}, aac),
         {{3, 1}},
         {{0.3, -1}, {3, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto original = testing::makeClip(
            folder / c.file,
            testing::joined(testing::testPicture("320x240", 25, 4), testing::noise(4)),
            testing::joined(testing::untaggedH264(), c.options));
        if (!c.picture.empty())
            testing::writeFile(
                original,
                testing::withEdits(testing::withEdits(testing::readFile(original), 0, c.picture), 1,
                                   c.sound));
        expectSoundInStep(original, {0.305});
    }
    EXPECT_EQ(log.str(), "");
}

// Where the pieces of sound that the edits of `edits` play begin, after the first: a moment
// just after each join.
std::vector<double> joinsOf(const std::vector<testing::Edit>& edits) {
    std::vector<double> joins;
    double at = 0;
    for (std::size_t i = 0; i + 1 < edits.size(); ++i) {
        at += edits[i].seconds;
        joins.push_back(at + 0.005);
    }
    return joins;
}

// An editor's movie plays what the edit lists of its tracks keep, at their times; a copy plays
// the same sound at each moment, leaving out the packets the source decodes only to prime the
// decoder after each cut and the overhang of a packet an edit cuts, and however many joins it
// has, it never drifts from them.
TEST_F(VideoMuxTest, AnEditedMovieKeepsItsSoundInStep) {
    const auto bytes = testing::readFile(testing::makeClip(
        folder / "made.mp4",
        testing::joined(testing::testPicture("160x90", 25, 30), testing::noise(30)),
        testing::joined(testing::untaggedH264(),
                        {"-c:a", "aac", "-b:a", "128k", "-movie_timescale", "48000"})));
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
    // Eight whole packets a piece, each piece cut 60 samples short of its last packet's end
    // (the packets overhang the next piece), then 100 samples before its first packet with
    // 60 more samples at its end (a 60-sample gap before the next): every join within 2 ms of
    // where whole packets would put it, the errors adding up to 0.1 s and back.
    std::vector<testing::Edit> drifting;
    for (int i = 0; i < 170; ++i)
        drifting.push_back(i < 85 ? testing::Edit{8132 / 48000.0, 8192 * i / 48000.0}
                                  : testing::Edit{8252 / 48000.0, (8192 * i - 100) / 48000.0});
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
        {"170 joins whose errors add up", {}, drifting},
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
        expectSoundInStep(original, joinsOf(c.sound));
    }
    EXPECT_EQ(log.str(), "");
}

// Sound keeps its place on the picture's timeline when it starts after the picture, in whatever
// codec the source holds it, and when the picture starts after it; and it plays to its end when
// it runs on past the last picture, which the copy holds.
TEST_F(VideoMuxTest, SoundKeepsItsPlaceOnThePicturesTimeline) {
    plan.width = 160;
    plan.height = 90;
    const struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> sound;  // output options of the sound
        double late;                     // seconds the sound starts after the picture
        double seconds;                  // how long the sound lasts
        std::vector<testing::Edit> edits;
    } cases[] = {
        {"PCM", "pcm.mov", {"-c:a", "pcm_s16le"}, 0, 12, {}},
        {"PCM 0.7 s late", "late-pcm.mov", {"-c:a", "pcm_s16le"}, 0.7, 12, {}},
        {"PCM behind a 0.3 s empty edit",
         "edit-pcm.mov",
         {"-c:a", "pcm_s16le"},
         0,
         12,
         {{0.3, -1}, {12, 0}}},
        {"IMA 0.7 s late", "late-ima.mov", {"-c:a", "adpcm_ima_qt"}, 0.7, 12, {}},
        {"AAC 0.7 s late", "late-aac.mov", {"-c:a", "aac", "-b:a", "128k"}, 0.7, 12, {}},
        {"AAC in fragments",
         "fragments.mp4",
         {"-c:a", "aac", "-b:a", "128k", "-movflags", "frag_keyframe+empty_moov"},
         0,
         12,
         {}},
        {"AAC running 3 s past the picture",
         "longer.mp4",
         {"-c:a", "aac", "-b:a", "128k"},
         0,
         15,
         {}},
        {"PCM 0.3 s late, running past the picture",
         "longer.mov",
         {"-c:a", "pcm_s16le"},
         0.3,
         12,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto original = testing::makeClip(
            folder / c.file,
            testing::joined(testing::joined(testing::testPicture("160x90", 25, 12),
                                            {"-itsoffset", std::to_string(c.late)}),
                            testing::noise(c.seconds)),
            testing::joined(testing::untaggedH264(), c.sound));
        if (!c.edits.empty())
            testing::writeFile(original,
                               testing::withEdits(testing::readFile(original), 1, c.edits));
        expectSoundInStep(original, {c.late + 0.005});
    }
}

TEST_F(VideoMuxTest, TheTestHookFailsThePictureSide) {
    testMuxFail = "disk";
    try {
        mux(source("stereo", "aac"));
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
