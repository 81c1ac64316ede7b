#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <sstream>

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

// Where in `clip` the sample of its first picture presented at `seconds` or later starts.
std::size_t sampleAt(const std::filesystem::path& clip, double seconds) {
    std::istringstream lines(testing::outputOf(
        "ffprobe -v error -select_streams v -show_entries packet=pts_time,pos -of csv=p=0 " +
        clip.string()));
    std::size_t found = 0;
    double earliest = INFINITY;
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        const double time = std::stod(line.substr(0, comma));
        if (time >= seconds && time < earliest) {
            earliest = time;
            found = std::stoul(line.substr(comma + 1));
        }
    }
    EXPECT_TRUE(std::isfinite(earliest));
    return found;
}

// An open-GOP HEVC 10-bit clip with groups of 0.96 s, cut once. FFmpeg decodes the first edit on
// to the second key picture after its end and the second edit from the key picture before its
// start, so pictures near the cut go through the decoder twice: fed on across the cut, a decoder
// refuses some the second time ("Duplicate POC"). Each edit decoded afresh, none fails and every
// picture plays; a picture that fails where the second edit plays it is damage.
TEST(VideoFeed, APictureDecodedTwiceWhereEditsMeetIsNoDamage) {
    testing::TemporaryFolder folder;
    const auto made = makeClip(
        folder / "open-gop.mov", joined(testPicture("160x90", 25, 6), testing::tone("stereo", 6)),
        joined({"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                "keyint=24:min-keyint=24:open-gop=1:log-level=error", "-pix_fmt", "yuv420p10le",
                "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709"},
               {"-c:a", "pcm_s16le"}));
    auto damaged = testing::readFile(made);
    testing::put32(damaged, sampleAt(made, 5), 0xFFFFFFF0);  // its first unit's length
    const struct {
        const char* name;
        std::vector<testing::Edit> edits;
        const std::string* bytes;
        bool damaged;
    } cases[] = {
        {"the second edit starts within a group", {{2, 0}, {2, 3.9}}, nullptr, false},
        {"the second edit starts at the key picture the first ran on to",
         {{1.92, 0}, {2, 2.88}},
         nullptr,
         false},
        {"a picture the second edit plays is damaged", {{2, 0}, {2, 3.9}}, &damaged, true},
    };
    const auto original = testing::readFile(made);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = c.bytes ? *c.bytes : original;
        testing::writeFile(folder / "cut.mov",
                           testing::withEdits(testing::withEdits(bytes, 0, c.edits), 1, c.edits));
        const auto source = probed(folder / "cut.mov");
        Collected collected;
        std::int64_t fed = 0;
        EXPECT_EQ(
            testing::sentenceOf([&] {
                fed =
                    VideoFeed::stream(source, planFor(source, 90, 25), collected.consumer()).frames;
            }),
            c.damaged ? Refusals::videoNoPicture : "");
        // A picture missing holds the one before it in its slots.
        if (!c.damaged) {
            EXPECT_NEAR(static_cast<double>(fed), 25 * source.probe.durationSeconds, 4);
        }
    }
}

// The pictures of `source` (the frames of a whole clip, fed alike) that `frames` show, as runs
// of pictures that follow one another there: a picture held over several slots counts once, and
// a frame that is none of the source's starts a run of its own at `none`.
struct Shown {
    std::size_t first;
    std::size_t count;
    bool operator==(const Shown&) const = default;
};
constexpr std::size_t none = SIZE_MAX;

std::vector<Shown> picturesShown(const std::vector<std::string>& frames,
                                 const std::vector<std::string>& source) {
    std::vector<Shown> shown;
    for (const auto& frame : frames) {
        const auto found = std::find(source.begin(), source.end(), frame);
        const auto at = found == source.end() ? none : std::size_t(found - source.begin());
        const auto last = shown.empty() ? none : shown.back().first + shown.back().count - 1;
        if (at != none && at == last)
            continue;
        if (at != none && last != none && at == last + 1)
            ++shown.back().count;
        else
            shown.push_back({at, 1});
    }
    return shown;
}

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << "{" << static_cast<std::int64_t>(shown.first) << ", " << shown.count << "}";
}

// An open-GOP HEVC 10-bit clip cut once, as an editor cuts at key pictures: FFmpeg's demuxer
// runs the first edit on to the second key picture past its end, then goes back to the second
// edit's key picture, one whose leading pictures refer to the group before it. A decoder fed on
// across that jump counts the second edit's pictures from the first's (a short picture order
// count makes the jump long enough), so it hands some out of order and refuses others as
// duplicates ("Duplicate POC"), all whole in the file. Every picture the edits play is shown,
// once and in order (FFmpeg times the second edit's key picture one slot late, and the slot
// before it holds the first edit's last picture); a picture the second edit plays that is
// damaged still costs the copy.
TEST(VideoFeed, ShowsEveryPictureEachEditPlaysAcrossAJumpInAnOpenGOP) {
    testing::TemporaryFolder folder;
    const auto made =
        makeClip(folder / "open-gop.mov", testPicture("160x90", 25, 6),
                 {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                  "keyint=12:min-keyint=12:open-gop=1:log2-max-poc-lsb=4:log-level=error",
                  "-pix_fmt", "yuv420p10le", "-color_primaries", "bt709", "-color_trc", "bt709",
                  "-colorspace", "bt709"});
    const auto whole = probed(made);
    Collected source;
    source.keepFirst = 150;
    ASSERT_EQ(VideoFeed::stream(whole, planFor(whole, 90, 25), source.consumer()).frames, 150);
    const auto original = testing::readFile(made);
    auto damaged = original;
    testing::put32(damaged, sampleAt(made, 3.4), 0xFFFFFFF0);  // its first unit's length
    const struct {
        const char* name;
        std::vector<testing::Edit> edits;
        const std::string& bytes;
        std::vector<Shown> shown;  // none: refused as damaged
    } cases[] = {
        {"the second edit starts at a key picture far on",
         {{1, 0}, {3, 2.88}},
         original,
         {{0, 25}, {72, 74}}},
        {"the second edit starts at a key picture just past the first's end",
         {{2, 0}, {3, 2.4}},
         original,
         {{0, 50}, {60, 74}}},
        {"a picture the second edit plays is damaged", {{1, 0}, {3, 2.88}}, damaged, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(folder / "cut.mov", testing::withEdits(c.bytes, 0, c.edits));
        const auto cut = probed(folder / "cut.mov");
        Collected fed;
        fed.keepFirst = 150;
        EXPECT_EQ(testing::sentenceOf(
                      [&] { VideoFeed::stream(cut, planFor(cut, 90, 25), fed.consumer()); }),
                  c.shown.empty() ? Refusals::videoNoPicture : "");
        if (!c.shown.empty()) {
            EXPECT_EQ(picturesShown(fed.frames, source.frames), c.shown);
        }
    }
}

// A freeze-frame edit holds the picture at its media time for as long as it lasts, where
// FFmpeg would play on at normal speed; the edits around it play as they do, after half a
// second of nothing.
TEST(VideoFeed, AFreezeFrameEditHoldsItsPicture) {
    testing::TemporaryFolder folder;
    const auto made =
        makeClip(folder / "made.mp4", testPicture("160x90", 25, 4), testing::bt709H264());
    const std::vector<testing::Edit> edits{{0.5, -1}, {1, 0}, {1, 2, 0}, {1, 3}};
    testing::writeFile(folder / "frozen.mp4",
                       testing::withEdits(testing::readFile(made), 0, edits));
    const auto plain = probed(made);
    const auto frozen = probed(folder / "frozen.mp4");
    Collected played, held;
    played.keepFirst = 100;
    held.keepFirst = 75;
    VideoFeed::stream(plain, planFor(plain, 90, 25), played.consumer());
    ASSERT_GE(VideoFeed::stream(frozen, planFor(frozen, 90, 25), held.consumer()).frames, 75);
    const auto& source = played.frames;
    std::vector<std::string> wanted(source.begin(), source.begin() + 25);
    wanted.insert(wanted.end(), 25, source[50]);
    wanted.insert(wanted.end(), source.begin() + 75, source.begin() + 100);
    const auto differs = std::mismatch(held.frames.begin(), held.frames.end(), wanted.begin());
    EXPECT_EQ(differs.first - held.frames.begin(), 75) << "the first frame that differs";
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
