#include <gtest/gtest.h>

#include <map>
#include <string>

#include "TestSupport.h"
#include "VeltrinMedia/sound/SoundComparison.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

constexpr double seconds = 6;

// Six seconds of picture with stereo AAC sound made by `filter` from the lavfi source `sound`.
std::filesystem::path source(const std::filesystem::path& path, const std::string& sound,
                             const std::string& filter) {
    return testing::makeClip(
        path,
        testing::joined(testing::testPicture("160x90", 25, seconds),
                        {"-f", "lavfi", "-i", sound + ":sample_rate=48000:duration=6"}),
        testing::joined(testing::untaggedH264(),
                        {"-af", filter, "-ac", "2", "-c:a", "aac", "-b:a", "128k"}));
}

// A copy of `original` with its picture as it is and its sound put through `filter` and
// encoded anew to AAC 128k, as a faulty or faithful copier would make it.
std::filesystem::path copied(const std::filesystem::path& path,
                             const std::filesystem::path& original, const std::string& filter) {
    return testing::makeClip(path, {"-i", original.string()},
                             {"-map", "0:v", "-map", "0:a", "-c:v", "copy", "-af", filter, "-c:a",
                              "aac", "-b:a", "128k", "-movflags", "+faststart"});
}

// Every moment of everything a listener hears is compared: a short dropout, a piece played
// from elsewhere, a lower level, sound carried only by the channels' difference, only above
// 4 kHz or only above 12 kHz played late are each found and told truly, while faithful copies of
// the same sounds, quiet noise included, pass.
TEST(SoundComparison, HearsEveryMomentOfEveryChannelAndBand) {
    testing::TemporaryFolder folder;
    const std::map<std::string, std::filesystem::path> sources{
        {"noise", source(folder / "noise.mp4", "anoisesrc=color=pink:amplitude=0.3", "anull")},
        {"side", source(folder / "side.mp4", "anoisesrc=color=pink:amplitude=0.5",
                        "pan=stereo|c0=c0|c1=-1*c0")},
        {"treble", source(folder / "treble.mp4", "anoisesrc=color=white:amplitude=0.5",
                          "highpass=f=6000,highpass=f=6000,highpass=f=6000")},
        {"quiet", source(folder / "quiet.mp4", "anoisesrc=color=pink:amplitude=0.003", "anull")},
        {"high", source(folder / "high.mp4", "anoisesrc=color=white:amplitude=0.5",
                        "afftfilt=real='re*gte(b*sr/2/nb,12500)':imag='im*gte(b*sr/2/nb,12500)'")},
    };
    const struct Case {
        const char* name;
        const char* source;
        std::string filter;
        std::string found;  // what the description says; empty: in step
    } cases[] = {
        {"faithful", "noise", "anull", ""},
        {"right = -left, faithful", "side", "anull", ""},
        {"treble only, faithful", "treble", "anull", ""},
        {"-50 dBFS noise, faithful", "quiet", "anull", ""},
        {"above 12 kHz only, faithful", "high", "anull", ""},
        {"0.4 s of silence", "noise", "volume=enable='between(t,2.55,2.95)':volume=0",
         "the copy's sound is silent for 0.4"},
        {"50 ms of silence", "noise", "volume=enable='between(t,3.52,3.57)':volume=0",
         "the copy's sound is silent for 0.0"},
        {"0.5 s played 0.4 s late", "noise",
         "asplit=3[a][b][c];[a]atrim=0:2.5[a1];[b]atrim=2.1:2.6,asetpts=PTS-STARTPTS[b1];"
         "[c]atrim=3.0:6,asetpts=PTS-STARTPTS[c1];[a1][b1][c1]concat=n=3:v=0:a=1",
         "the copy's sound plays other sound than the source's for 0.50 s at 2.50 s"},
        {"18 dB quieter", "noise", "volume=0.126", "the copy's sound is 18 dB quieter"},
        {"right = -left, 0.5 s late", "side", "adelay=500:all=1,atrim=0:6",
         "the copy's sound is silent for 0.50 s at 0.00 s"},
        {"treble only, 0.5 s late", "treble", "adelay=500:all=1,atrim=0:6",
         "the copy's sound is silent for 0.50 s at 0.00 s"},
        {"above 12 kHz only, 0.5 s late", "high", "adelay=500:all=1,atrim=0:6",
         "the copy's sound is silent for 0.4"},  // the source's fades in over 60 ms
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = copied(folder / "copy.mp4", sources.at(c.source), c.filter);
        const auto finding = SoundComparison::compare(copy, sources.at(c.source), 1, 0);
        EXPECT_EQ(finding.inStep, c.found.empty()) << finding.description();
        if (!c.found.empty()) {
            EXPECT_NE(finding.description().find(c.found), std::string::npos)
                << finding.description();
        }
    }
}

}  // namespace
}  // namespace veltrin
