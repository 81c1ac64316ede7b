#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "TestSupport.h"
#include "VeltrinCore/base/SHA256.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/CopyCheck.h"
#include "VeltrinPlatform/processes/WorkerProcess.h"
#include "VeltrinPlatform/system/ProcessTable.h"
#include "VeltrinWorker/video/PinnedX264.h"
#include "VideoFixtures.h"
#include "WorkerRuns.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using testing::put32;

const fs::path worker = VELTRIN_TEST_ROOT "/Helpers/VeltrinWorker";

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits up to 60 s for a process that runs `program`; gives its id, or 0.
pid_t awaitProcessOf(const fs::path& program) {
    for (const auto start = Clock::now(); secondsSince(start) < 60;) {
        for (auto pid : ProcessTable::processIDs())
            if (ProcessTable::executable(pid) == program)
                return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// Whether a process that runs `program` is still there 2 s on.
bool anyProcessOf(const fs::path& program) {
    for (const auto start = Clock::now(); secondsSince(start) < 2;) {
        bool found = false;
        for (auto pid : ProcessTable::processIDs())
            found = found || ProcessTable::executable(pid) == program;
        if (!found)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Clips with stereo AAC at 256 kbit/s, heavy enough to share: by default 2 seconds of 1280×720
// at 30 fps.
class VideoJob : public ::testing::Test {
  protected:
    fs::path clip(int turned = 0, const std::string& size = "1280x720", double seconds = 2,
                  const std::vector<std::string>& colour = testing::bt709H264()) {
        auto clip = testing::makeClip(
            outside / "clip.mp4",
            testing::joined(testing::testPicture(size, 30, seconds),
                            testing::tone("stereo", seconds)),
            testing::joined(colour, {"-crf", "4", "-c:a", "aac", "-b:a", "256k"}));
        return turned ? testing::turnedClip(outside / "turned.mp4", clip, turned) : clip;
    }
    WorkerResult run(const fs::path& original, const std::string& preamble = "",
                     const fs::path& program = worker) {
        return testing::runWorkerOnce(
            program, WorkerRequest::make(original.string(), scratch.string(), std::nullopt),
            scratch, outside.path(), preamble);
    }
    std::string streamsOf(const fs::path& copy) {
        return testing::outputOf(
            "ffprobe -v error -show_entries "
            "stream=codec_tag_string,width,height,r_frame_rate,channels -of csv=p=0 " +
            copy.string());
    }
    // A program folder of its own with a copy of the worker and the trial of its movies and,
    // when asked, of the shipped rules and the pinned encoder (so its encoder is told apart from
    // other tests' by path).
    fs::path ownRoot(bool rules, bool x264) {
        const auto helpers = worker.parent_path();
        fs::create_directories(outside / "root" / "Helpers");
        fs::create_directories(outside / "root" / "Resources");
        for (const char* program : {"VeltrinWorker", "VeltrinMovieTrial"})
            fs::copy_file(helpers / program, outside / "root" / "Helpers" / program);
        if (x264) {
            const auto library = PinnedX264::libraryBeside(helpers / "x264");
            fs::copy_file(helpers / "x264", outside / "root" / "Helpers" / "x264");
            fs::copy_file(library, outside / "root" / "Helpers" / library.filename());
        }
        if (rules)
            fs::copy_file(helpers.parent_path() / "Resources" / "video-share-rules.json",
                          outside / "root" / "Resources" / "video-share-rules.json");
        return outside / "root" / "Helpers" / "VeltrinWorker";
    }
    std::string log() { return testing::readFile(outside / "worker.log"); }
    // Expects `copy` to play the sound of `original` from the original's first picture on, as
    // FFmpeg plays both, within 2 ms just after each of `joins` (seconds on the copy's
    // timeline) and at every half second for as long as either plays.
    void expectInStep(const fs::path& original, const fs::path& copy, std::vector<double> joins) {
        const auto number = [](const fs::path& file, const std::string& entries) {
            return std::stod(testing::outputOf("ffprobe -v error -show_entries " + entries +
                                               " -of csv=p=0 " + file.string()));
        };
        const double seconds = number(copy, "format=duration");
        for (double at = 0.25; at < seconds - 0.1; at += 0.5)
            joins.push_back(at);
        // FFmpeg plays a file from its earliest stream's start.
        const double from = number(original, "stream=start_time -select_streams v") -
                            number(original, "format=start_time");
        testing::expectInStep(original, from, copy, joins);
    }

    testing::TemporaryFolder outside;
    fs::path scratch = outside / "job";
};

TEST_F(VideoJob, A1080pClipBecomesAVerifiedShareCopy) {
    auto original = clip(0, "1920x1080", 10);
    const auto before = testing::readFile(original);
    auto result = run(original);

    EXPECT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_EQ(result.message, "Share copy \u00b7 720p (was 1080p) \u00b7 original preserved");
    ASSERT_EQ(result.artifact, "result.mp4");
    EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"request.json", "result.mp4"}));
    auto copy = scratch / "result.mp4";
    EXPECT_EQ(result.resultBytes, static_cast<std::int64_t>(fs::file_size(copy)));
    EXPECT_LT(result.resultBytes, result.originalBytes);
    EXPECT_TRUE(CopyCheck::hasFastStart(copy));
    EXPECT_EQ(streamsOf(copy), "avc1,1280,720,30/1\nmp4a,2,0/0\n");
    const auto seconds = std::stod(testing::outputOf(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 " + copy.string()));
    EXPECT_NEAR(seconds, 10, 1);
    EXPECT_EQ(testing::readFile(original), before);
    const auto logged = log();
    const std::regex summary(
        "video: 1920x1080@30\\.000 sdr709 10\\.0s -> 1280x720@30\\.000 crf \\d+kbps, 300 "
        "frames, \\d+ -> " +
        std::to_string(result.resultBytes) +
        " bytes, passes \\[\"[0-9.]+s\"\\], x264 cpu [0-9.]+s, mux [0-9.]+s, total [0-9.]+s\n");
    EXPECT_TRUE(std::regex_search(logged, summary)) << logged;
    EXPECT_EQ(logged.find("video: "), logged.rfind("video: ")) << logged;
}

// Phone and screen recordings often stop their sound later than their picture: the copy plays
// all of it, the last picture held.
TEST_F(VideoJob, SoundThatOutlastsThePicturePlaysToItsEnd) {
    struct Case {
        const char* name;
        double pictureStart;
        double pictureSeconds;
    } cases[] = {
        {"sound runs on for 3 s", 0, 8},
        {"picture starts 2 s late", 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch);
        const auto original = testing::makeClip(
            outside / "long-sound.mp4",
            testing::joined(testing::testPicture("1280x720", 30, c.pictureSeconds),
                            testing::noise(11)),
            testing::joined(
                testing::bt709H264(),
                {"-vf", "setpts=PTS+" + std::to_string(c.pictureStart) + "/TB", "-fps_mode",
                 "passthrough", "-crf", "4", "-c:a", "aac", "-b:a", "256k"}));
        auto result = run(original);
        ASSERT_EQ(result.outcome, Outcome::ready) << result.message << log();
        const auto copy = scratch / "result.mp4";
        const auto lengths = testing::outputOf(
            "ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 " +
            copy.string());
        double picture = 0;
        double sound = 0;
        char type[16];
        std::istringstream lines(lengths);
        for (std::string line; std::getline(lines, line);) {
            double seconds = 0;
            if (std::sscanf(line.c_str(), "%15[a-z],%lf", type, &seconds) == 2)
                (std::string(type) == "video" ? picture : sound) = seconds;
        }
        EXPECT_NEAR(picture, c.pictureSeconds, 0.05) << lengths;
        // All the sound from the first picture on is kept.
        EXPECT_NEAR(sound, 11 - c.pictureStart, 0.05) << lengths;
        expectInStep(original, copy, {});
    }
}

// What FFmpeg plays of the sound of movies an editor cut, movies whose sound starts late,
// fragmented movies with edits (FFmpeg reads such an edit as a move of its track's times alone,
// its first pictures before 0) and movies fragmented at every picture in codecs whose packets
// state no length: the copy plays at each moment, to within 2 ms at every join and every half
// second, the sound its source plays there, and is published.
TEST_F(VideoJob, ACopysSoundPlaysWhenItsSourcesDoes) {
    const auto picture = testing::testPicture("640x360", 25, 16);
    const auto made = testing::makeClip(
        outside / "made.mp4", testing::joined(picture, testing::noise(16)),
        testing::joined(testing::bt709H264(), {"-crf", "6", "-c:a", "aac", "-b:a", "128k"}));
    const std::vector<testing::Edit> cut{{6.25, 0}, {8, 8}};
    const auto edited = outside / "cut.mp4";
    testing::writeFile(
        edited, testing::withEdits(testing::withEdits(testing::readFile(made), 0, cut), 1, cut));
    const auto late = testing::makeClip(
        outside / "late.mov",
        testing::joined(picture, testing::joined({"-itsoffset", "0.7"}, testing::noise(16))),
        testing::joined(testing::bt709H264(), {"-crf", "6", "-c:a", "pcm_s16le"}));
    const auto fragments =
        testing::makeClip(outside / "fragments.mp4", testing::joined(picture, testing::noise(16)),
                          testing::joined(testing::bt709H264(),
                                          {"-crf", "6", "-c:a", "aac", "-b:a", "128k", "-movflags",
                                           "frag_keyframe+empty_moov+default_base_moof"}));
    const auto fragmentsEdited = outside / "fragments-edited.mp4";
    testing::writeFile(
        fragmentsEdited,
        testing::withEdits(testing::withEdits(testing::readFile(fragments), 0, {{14, 1}}), 1,
                           {{0.3, -1}, {14, 1}}));
    const auto perPicture = [&](const char* name, std::vector<std::string> options) {
        return testing::makeClip(
            outside / name,
            testing::joined(testing::testPicture("640x360", 25, 6), testing::noise(6)),
            testing::joined(testing::joined(testing::bt709H264(), {"-crf", "6", "-movflags",
                                                                   "frag_every_frame+empty_moov"}),
                            options));
    };
    const struct Case {
        fs::path original;
        std::vector<double> joins;
    } cases[] = {
        {edited, {6.255}},
        {late, {0.705}},
        {fragmentsEdited, {0.305}},
        {perPicture("opus.mp4", {"-c:a", "libopus", "-b:a", "128k"}), {}},
        {perPicture("opus-b-frames.mp4",
                    {"-preset", "veryfast", "-bf", "3", "-c:a", "libopus", "-b:a", "128k"}),
         {}},
        {perPicture("alac.mp4", {"-c:a", "alac"}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.original.filename());
        fs::remove_all(scratch);
        const auto result = run(c.original);
        ASSERT_EQ(result.outcome, Outcome::ready) << result.message << log();
        expectInStep(c.original, scratch / "result.mp4", c.joins);
    }
}

// A copy whose copied sound is found out of step anywhere is made again with its sound encoded
// anew, placed by its times, checked again and only then published; one whose sound encoded anew
// is out of step too, and again at the higher rate, is not, and the log gives what the check found
// as the reason.
TEST_F(VideoJob, ACopiedSoundFoundOutOfStepIsEncodedAgain) {
    const auto original = testing::makeClip(
        outside / "clip.mp4",
        testing::joined(testing::testPicture("1280x720", 30, 4), testing::noise(4)),
        testing::joined(testing::bt709H264(), {"-crf", "4", "-c:a", "aac", "-b:a", "128k"}));
    const std::string copiedLate =
        "copy check: sound the copy's sound [^\n]* at 0\\.\\d\\d s[^\n]* \\(copied\\); its sound "
        "is "
        "encoded anew\n";
    const struct {
        const char* hook;
        Outcome outcome;
        std::string logged;
    } cases[] = {
        {"sound", Outcome::ready,
         copiedLate + "copy check: sound in step over \\d+ stretches \\(encoded\\)\n"},
        {"all-sound", Outcome::skipped,
         copiedLate +
             "copy check: sound the copy's sound [^\n]* at 0\\.\\d\\d s[^\n]* \\(encoded\\); its "
             "sound is encoded anew at 144 kbit/s\n"
             "copy check: (sound the copy's sound [^\n]* at 0\\.\\d\\d s[^\n]*) \\(encoded at 144 "
             "kbit/s\\)\n"
             "copy failed at VideoMux/X264Run line 205: the copy check refused it: \\1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook);
        fs::remove_all(scratch);
        const auto result =
            run(original, std::string("export VELTRIN_VIDEO_TEST_MUX_FAIL=") + c.hook);
        ASSERT_EQ(result.outcome, c.outcome) << result.message << log();
        EXPECT_TRUE(std::regex_search(log(), std::regex(c.logged))) << log();
        EXPECT_EQ(log().find("no error"), std::string::npos) << log();
        if (c.outcome == Outcome::ready)
            expectInStep(original, scratch / "result.mp4", {});
        else
            EXPECT_EQ(result.message, Refusals::videoEncodeFailed);
    }
}

// Sound a codec keeps by how it sounds rather than by its waveform (applause as Opus, its claps
// noise that Opus and AAC each make anew), and 5.1 with loud noise in every channel, the
// low-frequency one too, get their copies: the copy's stereo is mixed as a listener of the source
// on two speakers hears it, as the copy check hears the source.
TEST_F(VideoJob, SoundHeardAsItsSourcesGetsItsCopy) {
    const std::string claps =
        "val(0)*(0.2+mod(floor(t*500)*31\\,7)/7)*exp(-mod(t\\,0.002)*1500)|"
        "val(1)*(0.2+mod(floor(t*500)*37\\,11)/11)*exp(-mod(t\\,0.002)*1500)";
    const struct Case {
        const char* name;
        std::vector<std::string> sound;  // lavfi inputs
        std::string graph;               // their filter graph, whose output is [a]
        std::vector<std::string> codec;
    } cases[] = {
        {"applause.mp4",
         {"-f", "lavfi", "-i", "anoisesrc=c=white:a=0.6:r=48000:d=3:seed=5", "-f", "lavfi", "-i",
          "anoisesrc=c=white:a=0.6:r=48000:d=3:seed=6"},
         "[1][2]amerge=inputs=2,aeval='" + claps + "',aformat=channel_layouts=stereo[a]",
         {"-c:a", "libopus", "-b:a", "64k"}},
        {"surround.mp4",
         {"-f", "lavfi", "-i",
          "aevalsrc=0.5*(random(0)*2-1)|0.5*(random(0)*2-1)|0.5*(random(0)*2-1)|"
          "0.5*(random(0)*2-1)|0.5*(random(0)*2-1)|0.5*(random(0)*2-1):s=48000:c=5.1:d=3"},
         "[1]anull[a]",
         {"-c:a", "aac", "-b:a", "256k"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch);
        const auto original = testing::makeClip(
            outside / c.name, testing::joined(testing::testPicture("320x240", 25, 3), c.sound),
            testing::joined(testing::joined(testing::bt709H264(), {"-filter_complex", c.graph,
                                                                   "-map", "0:v", "-map", "[a]"}),
                            c.codec));
        const auto result = run(original);
        ASSERT_EQ(result.outcome, Outcome::ready) << result.message << log();
        EXPECT_TRUE(std::regex_search(
            log(), std::regex("copy check: sound in step over \\d+ stretches \\(encoded\\)\n")))
            << log();
    }
}

// The RMS level and the peak, in dB of full scale, of both channels together.
struct Levels {
    double rms = 0;
    double peak = 0;
};

// The levels of the first sound of `file`, mixed to stereo first when `mixed` (FFmpeg's `-ac 2`),
// from `from` to `to` seconds, as FFmpeg measures them in floating point.
Levels levelsOf(const fs::path& file, bool mixed, double from, double to) {
    const auto text = testing::outputOf(
        "ffmpeg -v error -i " + file.string() + (mixed ? " -ac 2" : "") +
        " -af atrim=" + std::to_string(from) + ":" + std::to_string(to) +
        " -c:a pcm_f32le -f wav - | ffmpeg -nostats -i - -af "
        "astats=measure_perchannel=none:measure_overall=RMS_level+Peak_level -f null - 2>&1");
    const auto level = [&](const char* name) {
        std::smatch found;
        const std::regex pattern(std::string(name) + " level dB: (-?[0-9.]+)");
        EXPECT_TRUE(std::regex_search(text, found, pattern)) << text;
        return found.empty() ? 0.0 : std::stod(found[1]);
    };
    return {level("RMS"), level("Peak")};
}

// A 5.1 or 7.1 copy plays as loud as its source's stereo mix as FFmpeg's command line makes it
// (`-ac 2`, in floating point) where that mix stays under full scale. A mix that passes it is
// lowered as a whole, just as far as brings its loudest moment 1 dB under full scale, and further
// where AAC plays that louder: its quiet moments are lowered alike, and no moment of the decoded
// copy passes full scale, its first frames included.
TEST_F(VideoJob, A51CopyPlaysAsLoudAsItsSourcesStereoMix) {
    const auto noise = [](const char* colour, double amplitude, int count) {
        std::vector<std::string> channels;
        for (int seed = 21; seed < 21 + count; ++seed)
            channels = testing::joined(channels, {"-f", "lavfi", "-i",
                                                  "anoisesrc=c=" + std::string(colour) +
                                                      ":a=" + std::to_string(amplitude) +
                                                      ":r=48000:d=3:seed=" + std::to_string(seed)});
        return channels;
    };
    const std::vector<std::string> pcm{"-c:a", "pcm_s16le"};
    const struct {
        const char* name;
        std::vector<std::string> channels;
        const char* layout;
        const char* volume;
        std::vector<std::string> codec;
        double further = 0;  // dB the copy may be lowered beyond what its mix needs
    } cases[] = {
        // Its mix about 16 dB under full scale, peaking at -3 dBFS.
        {"moderate.mov", noise("pink", 0.55, 6), "5.1", "1", pcm},
        // 5 dB louder from 2 s on, where its mix peaks 1.7 dB over full scale (each channel
        // under it).
        {"loud-end.mov", noise("pink", 0.55, 6), "5.1", "if(gte(t\\,2)\\,1.8\\,1)", pcm},
        // White noise in every channel, the mix 6 dB over full scale: lowered to peak 1 dB under
        // it, AAC played its first frames 1.3 dB over it (from AAC), and moments further on up to
        // 1 dB over it (7.1 from PCM); so the copy is lowered by up to 2.5 dB more.
        {"white.mp4", noise("white", 0.7, 6), "5.1", "1", {"-c:a", "aac", "-b:a", "384k"}, 3},
        {"white-7.1.mov", noise("white", 0.7, 8), "7.1", "1", pcm, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch);
        std::string inputs;
        for (std::size_t i = 1; i <= c.channels.size() / 4; ++i)
            inputs += "[" + std::to_string(i) + "]";
        const auto original = testing::makeClip(
            outside / c.name, testing::joined(testing::testPicture("320x240", 25, 3), c.channels),
            testing::joined(
                testing::joined(
                    testing::bt709H264(),
                    {"-filter_complex",
                     inputs + "join=inputs=" + std::to_string(c.channels.size() / 4) +
                         ":channel_layout=" + c.layout + ",volume='" + c.volume + "':eval=frame[a]",
                     "-map", "0:v", "-map", "[a]"}),
                c.codec));
        const auto result = run(original);
        ASSERT_EQ(result.outcome, Outcome::ready) << result.message << log();
        EXPECT_TRUE(std::regex_search(
            log(), std::regex("copy check: sound in step over \\d+ stretches \\(encoded\\)\n")))
            << log();
        const auto copy = scratch / "result.mp4";
        const auto mix = levelsOf(original, true, 0, 3);
        const double gain = std::min(0.0, -1 - mix.peak);
        // Over the first two seconds, which every case plays alike.
        const auto quiet =
            levelsOf(copy, false, 0.2, 1.8).rms - levelsOf(original, true, 0.2, 1.8).rms;
        EXPECT_LE(quiet, gain + 1.5) << "mix " << mix.rms << " dB, peak " << mix.peak;
        EXPECT_GE(quiet, gain - 1.5 - c.further) << "mix " << mix.rms << " dB, peak " << mix.peak;
        EXPECT_LT(levelsOf(copy, false, 0, 3).peak, 0) << "mix peak " << mix.peak;
    }
}

// Every length the (version 0) movie, track and media headers of `bytes` state set to 0.
void withoutLengths(std::string& bytes) {
    const struct {
        const char* type;
        std::size_t durationAt;  // from the type's first letter
    } headers[] = {{"mvhd", 20}, {"tkhd", 24}, {"mdhd", 20}};
    for (const auto& header : headers) {
        for (auto at = bytes.find(header.type, bytes.find("moov")); at != std::string::npos;
             at = bytes.find(header.type, at + 4)) {
            ASSERT_EQ(bytes[at + 4], 0) << header.type << " of version 0";
            put32(bytes, at + header.durationAt, 0);
        }
    }
}

// Timing a demuxer can only make up for: never a copy frozen on a picture or two.
TEST_F(VideoJob, BrokenPictureTimingIsRefused) {
    const auto made = testing::makeClip(
        outside / "six.mp4",
        testing::joined(testing::testPicture("640x360", 30, 6), testing::tone("stereo", 6)),
        testing::joined(testing::bt709H264(), {"-crf", "4", "-c:a", "aac", "-b:a", "256k"}));
    const auto bytes = testing::readFile(made);
    // The picture is the first track: its media header and its table of sample durations
    // come first in the index (at the file's end, after the media data).
    const auto mdhd = bytes.find("mdhd", bytes.find("moov"));
    const auto stts = bytes.find("stts", mdhd);
    ASSERT_NE(stts, std::string::npos);
    ASSERT_EQ(bytes[mdhd + 4], 0) << "a version 0 media header";
    const auto timeScaleAt = mdhd + 16;
    std::uint32_t entries = 0;
    for (int i = 0; i < 4; ++i)
        entries = (entries << 8) | static_cast<unsigned char>(bytes[stts + 8 + i]);
    struct Case {
        const char* name;
        std::function<void(std::string&)> patch;
    } cases[] = {
        {"time scale 0", [&](std::string& b) { put32(b, timeScaleAt, 0); }},
        {"time scale 1", [&](std::string& b) { put32(b, timeScaleAt, 1); }},
        {"time scale 0xFFFFFFFF", [&](std::string& b) { put32(b, timeScaleAt, 0xFFFFFFFF); }},
        {"durations 0",
         [&](std::string& b) {
             for (std::uint32_t i = 0; i < entries; ++i)
                 put32(b, stts + 16 + 8 * i, 0);
         }},
        {"durations 0x7FFFFFFF",
         [&](std::string& b) {
             for (std::uint32_t i = 0; i < entries; ++i)
                 put32(b, stts + 16 + 8 * i, 0x7FFFFFFF);
         }},
        // Read as no length at all, which alone would make the clip too short.
        {"durations 0x7FFFFFFF, lengths 0",
         [&](std::string& b) {
             for (std::uint32_t i = 0; i < entries; ++i)
                 put32(b, stts + 16 + 8 * i, 0x7FFFFFFF);
             withoutLengths(b);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch);
        auto patched = bytes;
        c.patch(patched);
        const auto original = outside / "broken.mp4";
        testing::writeFile(original, patched);
        auto result = run(original);
        EXPECT_EQ(result.outcome, Outcome::skipped) << result.message;
        EXPECT_EQ(result.message, Refusals::videoTimestamps);
    }
}

// An editor's cuts of a minute of a flat colour that takes some 40 KB: 60 edits of half a
// second, one every second. FFmpeg indexes each edit from the key frame before it to the one
// after it, about 4,000 entries, not every picture again for each edit (90,000).
TEST_F(VideoJob, AClipCutIntoManyEditsIsCopied) {
    const auto made = testing::makeClip(
        outside / "navy.mp4", {"-f", "lavfi", "-i", "color=c=navy:size=320x240:rate=25:d=60"},
        testing::joined(testing::bt709H264(), {"-g", "25", "-crf", "4"}));
    const auto original = outside / "cut.mp4";
    testing::writeFile(original,
                       testing::withEdits(testing::readFile(made), 0, testing::cuts(60, 1, 0.5)));
    const auto result = run(original);
    EXPECT_EQ(result.outcome, Outcome::ready) << result.message;
}

// An editor's timeline of twelve half-second pieces of a four-second open-GOP HEVC clip, some
// of the media played twice: FFmpeg plays six seconds, and states the media's four as the
// track's length. The copy holds the six, sound and picture in step.
TEST_F(VideoJob, AClipWhoseEditsPlayPiecesAgainIsCopiedWholeLength) {
    const auto made = testing::makeClip(
        outside / "open-gop.mp4",
        testing::joined(testing::testPicture("320x240", 30, 4), testing::tone("stereo", 4)),
        {"-c:v",
         "libx265",
         "-preset",
         "ultrafast",
         "-crf",
         "4",
         "-x265-params",
         "keyint=30:min-keyint=30:scenecut=0:open-gop=1:log-level=error",
         "-pix_fmt",
         "yuv420p10le",
         "-tag:v",
         "hvc1",
         "-color_primaries",
         "bt709",
         "-color_trc",
         "bt709",
         "-colorspace",
         "bt709",
         "-c:a",
         "aac",
         "-b:a",
         "256k"});
    std::vector<testing::Edit> pieces;
    for (double from : {2.9, 0.4, 1.7, 3.1, 0.4, 2.2, 1.0, 0.1, 2.9, 1.3, 3.3, 0.7})
        pieces.push_back({0.5, from});
    const auto original = outside / "pieces.mp4";
    testing::writeFile(
        original,
        testing::withEdits(testing::withEdits(testing::readFile(made), 0, pieces), 1, pieces));
    const auto result = run(original);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message << log();
    const auto seconds = std::stod(testing::outputOf(
        "ffprobe -v error -select_streams v -show_entries stream=duration -of csv=p=0 " +
        (scratch / "result.mp4").string()));
    EXPECT_NEAR(seconds, 6, 0.05);
}

// An editor's stutter: one frame, with B-frames behind it, played 300 times. Each edit indexes
// its pictures from the key frame before it to the second after it and its sound from a second
// before, all left out but the frame, so the index holds far more samples than the edits play;
// the copy plays what FFmpeg plays, picture and sound: at every join the frame's 40 ms of sound.
// (Which packets' overhang FFmpeg trims changes from one edit to the next, so a join may match
// its neighbour's best: an offset within the loop's own length means nothing here.)
TEST_F(VideoJob, OneFramePlayedAgainAndAgainIsCopiedWithItsSound) {
    const auto made = testing::makeClip(
        outside / "stutter-source.mp4",
        testing::joined(testing::testPicture("64x64", 25, 20), testing::noise(20)),
        testing::joined(testing::bt709H264(),
                        {"-preset", "veryfast", "-g", "100", "-c:a", "aac", "-b:a", "128k"}));
    const std::vector<testing::Edit> stutter(300, {0.04, 5});
    const auto original = outside / "stutter.mp4";
    testing::writeFile(
        original,
        testing::withEdits(testing::withEdits(testing::readFile(made), 0, stutter), 1, stutter));
    const auto result = run(original);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message << log();
    const auto copy = scratch / "result.mp4";
    const auto seconds = std::stod(testing::outputOf(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 " + copy.string()));
    EXPECT_NEAR(seconds, 12, 0.1);
    std::vector<double> joins;
    for (int i = 0; i < 300; ++i)
        joins.push_back(0.04 * i + 0.005);
    const auto offsets = testing::soundOffsets(original, 0, copy, joins, 0.03);
    for (std::size_t i = 0; i < joins.size(); ++i)
        EXPECT_TRUE(offsets[i].likeness > 0.5 && std::abs(offsets[i].late) < 0.09)
            << "at " << joins[i] << " s: " << offsets[i].late << " s late, likeness "
            << offsets[i].likeness;
}

// A picture track behind 100,000 empty edits starts long after its sound has ended.
// Sample tables that claim 85,000,000 samples in a file of about a kilobyte: FFmpeg would build
// an index entry of 24 bytes for each, 2 GB (just within the most it allocates at once), before
// anything could tell the file is damaged. The tables are refused as they stand.
TEST_F(VideoJob, TablesClaimingMoreSamplesThanTheFileHoldsAreRefused) {
    constexpr std::uint32_t claimed = 85'000'000;
    // One picture of 16 × 16 without the encoder's notes: one sample of a few bytes.
    const auto tiny = [&](const std::string& name, const std::vector<std::string>& more) {
        return testing::readFile(testing::makeClip(
            outside / name, testing::testPicture("16x16", 25, 0.04),
            testing::joined(testing::bt709H264(),
                            testing::joined({"-bsf:v", "filter_units=remove_types=6"}, more))));
    };
    // The payload of the first box of `type` in `bytes`.
    const auto payload = [](const std::string& bytes, const char* type) {
        const auto at = bytes.find(type);
        EXPECT_NE(at, std::string::npos) << type;
        return at + 4;
    };
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a sample size for all, its times and its chunk", tiny("tables.mp4", {})},
        {"a fragment's run of default sizes",
         tiny("fragments.mp4", {"-movflags", "frag_keyframe+empty_moov"})},
    };
    // One sample of one byte for all, lasting 512 ticks, all in the first chunk.
    auto& tables = cases[0].bytes;
    put32(tables, payload(tables, "stsz") + 4, 1);
    put32(tables, payload(tables, "stsz") + 8, claimed);
    put32(tables, payload(tables, "stts") + 8, claimed);
    put32(tables, payload(tables, "stsc") + 12, claimed);
    // Flags keeping the run's data offset and first sample's flags, without fields per sample.
    auto& fragments = cases[1].bytes;
    put32(fragments, payload(fragments, "trun"), 0x000005);
    put32(fragments, payload(fragments, "trun") + 4, claimed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 1'233u);
        fs::remove_all(scratch);
        const auto original = outside / "claims.mp4";
        testing::writeFile(original, c.bytes);
        const auto result = run(original);
        EXPECT_EQ(result.outcome, Outcome::skipped) << result.message;
        EXPECT_EQ(result.message, Refusals::videoNoPicture);
    }
}

TEST_F(VideoJob, ACopyThatCannotCarryTheSoundSaysSo) {
    const auto made = testing::makeClip(
        outside / "six.mp4",
        testing::joined(testing::testPicture("640x360", 30, 6), testing::tone("stereo", 6)),
        testing::joined(testing::bt709H264(), {"-crf", "4", "-c:a", "aac", "-b:a", "256k"}));
    // 100,000 empty edits of a millisecond each ahead of the picture.
    std::vector<testing::Edit> edits(100'000, {0.001, -1});
    edits.push_back({6, 0});
    const auto original = outside / "late.mp4";
    testing::writeFile(original, testing::withEdits(testing::readFile(made), 0, edits));
    auto result = run(original);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message << log();
    EXPECT_EQ(result.message, "Share copy \u00b7 audio dropped \u00b7 original preserved");
    EXPECT_EQ(streamsOf(scratch / "result.mp4"), "avc1,640,360,30/1\n");
}

// FFmpeg reads this movie's average frame rate as 3600/7; its pictures show 30 fps, and the copy
// keeps them at that rate, one frame for each of its 240 pictures, and says no rate changed.
TEST_F(VideoJob, AMovieFragmentedAtEveryPictureKeepsItsRate) {
    const auto made = testing::makeClip(
        outside / "plain.mp4",
        testing::joined(testing::testPicture("320x240", 30, 8), testing::tone("stereo", 8)),
        testing::joined(testing::bt709H264(), {"-preset", "veryfast", "-crf", "4", "-c:a", "ac3"}));
    const auto original = testing::fragmentedAtEveryPicture(outside / "fragmented.mp4", made);
    auto result = run(original);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message << log();
    EXPECT_EQ(result.message, "Share copy \u00b7 original preserved");
    const auto copy = (scratch / "result.mp4").string();
    EXPECT_EQ(testing::outputOf("ffprobe -v error -select_streams v -count_frames -show_entries "
                                "stream=r_frame_rate,nb_read_frames -of csv=p=0 " +
                                copy),
              "30/1,240\n");
}

// One segment index for a movie fragmented at every picture with B-frames, which FFmpeg's
// demuxer reads as months long. Where its fragments place their samples by where each starts,
// FFmpeg plays it and it gets its copy; where they place them as the file stood before the index
// was put in front of them, FFmpeg cannot decode a picture and it is damaged.
TEST_F(VideoJob, AMovieIndexedAsMonthsLongIsCopiedOrDamagedAsItDecodes) {
    const struct {
        const char* name;
        const char* flags;
        Outcome outcome;
        std::string message;
    } cases[] = {
        {"fragments placed from their own start", "frag_every_frame+dash+global_sidx",
         Outcome::ready, "Share copy \u00b7 original preserved"},
        {"fragments placed where they no longer are", "frag_every_frame+global_sidx",
         Outcome::skipped, Refusals::videoNoPicture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch);
        const auto original = testing::makeClip(
            outside / "indexed.mp4",
            testing::joined(testing::testPicture("320x240", 30, 4), testing::tone("stereo", 4)),
            testing::joined(testing::bt709H264(), {"-preset", "veryfast", "-crf", "10", "-c:a",
                                                   "aac", "-movflags", c.flags}));
        const auto result = run(original);
        EXPECT_EQ(result.outcome, c.outcome) << log();
        EXPECT_EQ(result.message, c.message);
    }
}

// Rewritten while it is encoded, with the same size and its modification date set back on
// purpose: only other content is another original. Written again with its own bytes it is the
// same, and its copy says which content it was made from; with one box renamed (a "free" box
// becomes the "skip" box players pass over alike) it is another, and left as changed.
TEST_F(VideoJob, AnOriginalRewrittenDuringTheEncodeIsLeftAsChangedOnlyForOtherContent) {
    const struct {
        const char* name;
        bool renamesABox;
        Outcome outcome;
    } cases[] = {
        {"written again with its own bytes", false, Outcome::ready},
        {"written again with a box renamed", true, Outcome::skipped},
    };
    const auto program = ownRoot(true, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch);
        const auto original = clip();
        const auto read = testing::readFile(original);
        auto bytes = read;
        if (c.renamesABox) {
            const auto box = bytes.find("free");
            ASSERT_NE(box, std::string::npos);
            bytes.replace(box, 4, "skip");
        }
        struct stat before {};
        ASSERT_EQ(stat(original.c_str(), &before), 0);
        std::jthread rewriter([&] {
            if (!awaitProcessOf(program.parent_path() / "x264"))
                return;
            const int descriptor = open(original.c_str(), O_WRONLY);
            if (descriptor < 0 || write(descriptor, bytes.data(), bytes.size()) < 0)
                ADD_FAILURE() << "could not rewrite the original";
            close(descriptor);
            const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
            utimensat(AT_FDCWD, original.c_str(), times, 0);
        });
        auto result = run(original, "", program);
        rewriter.join();
        EXPECT_EQ(result.outcome, c.outcome) << result.message;
        if (c.outcome == Outcome::ready) {
            EXPECT_EQ(result.sourceDigest,
                      sha256Hex({reinterpret_cast<const std::uint8_t*>(read.data()), read.size()}));
        } else {
            EXPECT_EQ(result.message, Refusals::sourceChanged);
        }
    }
}

TEST_F(VideoJob, APortraitClipKeepsItsScratchWhenAsked) {
    auto result = run(clip(90), "export VELTRIN_KEEP_SCRATCH=");
    EXPECT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_EQ(streamsOf(scratch / "result.mp4"), "avc1,720,1280,30/1\nmp4a,2,0/0\n");
    auto names = namesIn(scratch);
    for (const char* kept : {"video.mkv", "progress"})
        EXPECT_TRUE(names.count(kept)) << kept;
    EXPECT_FALSE(names.count("pass.log")) << "one constant-quality pass keeps no statistics";
    EXPECT_EQ(testing::readFile(scratch / "progress"), "1.000\n");
}

TEST_F(VideoJob, TwoPassRulesRunTwoPassesOnOneStatisticsFile) {
    // Without rules of its own the worker takes the file the variable names.
    auto program = ownRoot(false, true);
    testing::writeFile(outside / "rules.json", R"({"schema": 1,
        "picture": {"shortSide": 360, "longSide": 640, "maxFps": 30},
        "rate": {"mode": "abr2", "anchorKbps": 800},
        "audio": {"kbps": 128, "passthroughMaxKbps": 160}, "publish": {"lighterThan": 0.9}})");
    auto result = run(clip(),
                      "export VELTRIN_KEEP_SCRATCH=\nexport VELTRIN_VIDEO_RULES=" +
                          (outside / "rules.json").string(),
                      program);
    EXPECT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_EQ(streamsOf(scratch / "result.mp4"), "avc1,640,360,30/1\nmp4a,2,0/0\n");
    const auto logged = log();
    EXPECT_TRUE(std::regex_search(
        logged,
        std::regex(" abr2 800kbps, 60 frames, .* passes \\[\"[0-9.]+s\", \"[0-9.]+s\"\\], ")))
        << logged;
    auto names = namesIn(scratch);
    for (const char* kept : {"video.mkv", "pass.log", "progress"})
        EXPECT_TRUE(names.count(kept)) << kept;
}

TEST_F(VideoJob, AnHDR10ClipIsLeftWithoutStartingTheEncoder) {
    auto result = run(clip(
        0, "1280x720", 0.5,
        testing::joined(testing::untaggedH264(), {"-color_trc", "smpte2084", "-color_primaries",
                                                  "bt2020", "-colorspace", "bt2020nc"})));
    EXPECT_EQ(result.outcome, Outcome::skipped);
    EXPECT_EQ(result.message, Refusals::videoColour);
    // Nothing was encoded: no progress was ever written.
    EXPECT_EQ(namesIn(scratch), std::set<std::string>{"request.json"});
    EXPECT_EQ(log().find("x264"), std::string::npos) << log();
}

TEST_F(VideoJob, AFailedOrStalledEncoderEndsTheJobWithItsLines) {
    const auto program = ownRoot(true, true);
    const auto x264 = program.parent_path() / "x264";
    const auto original = clip();
    {
        // The pinned encoder cannot be made to fail by a test from outside but by a signal; the
        // failure line's other forms (exit 1 at once among them) are the encoder run's tests.
        SCOPED_TRACE("x264 dies");
        std::jthread killer([&] {
            if (auto pid = awaitProcessOf(x264))
                kill(pid, SIGKILL);
        });
        auto result = run(original, "", program);
        killer.join();
        EXPECT_EQ(result.message, Refusals::videoEncodeFailed);
        EXPECT_TRUE(std::regex_search(
            log(), std::regex("x264 exited 137 after \\d+ frames: .*\ncopy failed at "
                              "VideoMux/X264Run line 170: no error\n")))
            << log();
        fs::remove_all(scratch);
    }
    {
        SCOPED_TRACE("x264 stops taking frames");
        Clock::time_point stopped;
        std::jthread stopper([&] {
            if (auto pid = awaitProcessOf(x264)) {
                stopped = Clock::now();
                kill(pid, SIGSTOP);
            }
        });
        auto result = run(original, "export VELTRIN_X264_STALL_SECONDS=2", program);
        stopper.join();
        EXPECT_EQ(result.message, Refusals::videoStalled);
        // The shorter stall limit was kept, not the standard minute (a busy machine may take a
        // while to notice and to end the job, but not that long).
        EXPECT_LT(secondsSince(stopped), 45);
        EXPECT_FALSE(anyProcessOf(x264));
    }
}

TEST_F(VideoJob, CancellingDuringTheEncodeLeavesNoEncoderAndNoCopy) {
    const auto program = ownRoot(true, true);
    const auto x264 = program.parent_path() / "x264";
    const auto original = clip();
    fs::create_directory(scratch);
    fs::permissions(scratch, fs::perms::owner_all);
    testing::writeFile(
        scratch / "request.json",
        WorkerRequest::make(original.string(), scratch.string(), std::nullopt).encoded());
    WorkerProcess supervisor;
    std::jthread canceller([&] {
        awaitProcessOf(x264);
        supervisor.cancel();
    });
    EXPECT_THROW(supervisor.run(program, scratch / "request.json", outside / "result.json",
                                outside / "worker.log", WorkLimits::video()),
                 CancellationError);
    canceller.join();
    EXPECT_FALSE(anyProcessOf(x264));
    const auto names = namesIn(scratch);
    EXPECT_FALSE(names.count("result.mp4"));
    EXPECT_FALSE(names.count("out.mp4"));
    EXPECT_FALSE(fs::exists(outside / "result.json"));
}

TEST_F(VideoJob, WithoutAPinnedEncoderTheVideoIsLeftAsItIs) {
    // A worker with its rules but no encoder beside it; the variable cannot stand in for a
    // missing one with another program.
    auto program = ownRoot(true, false);
    auto result = run(clip(), "export VELTRIN_X264=/bin/true", program);
    EXPECT_EQ(result.outcome, Outcome::skipped);
    EXPECT_EQ(result.message,
              "This copy of Veltrin can't make video copies, so the video was left as it is.");
}

}  // namespace
}  // namespace veltrin
