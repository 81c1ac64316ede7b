#include "VeltrinMedia/sound/SoundDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::joined;
using testing::makeClip;

std::size_t decodedBytes(SoundDecoder& decoder) {
    std::size_t bytes = 0;
    for (auto piece = decoder.next(); !piece.empty(); piece = decoder.next())
        bytes += piece.size();
    return bytes;
}

TEST(SoundDecoder, GivesTheSoundInTheAskedFormatFromASeekTarget) {
    testing::TemporaryFolder folder;
    auto clip = makeClip(folder / "clip.mp4",
                         joined(testing::testPicture("32x18", 30, 0.6), testing::tone("5.1", 0.6)),
                         joined(testing::untaggedH264(), {"-c:a", "aac", "-shortest"}));
    static const struct {
        SoundFormat format;
        double from;
    } cases[] = {
        {{48000, 2, SoundFormat::Sample::int16}, 0},
        {{44100, 1, SoundFormat::Sample::float32}, 0},
        {{48000, 2, SoundFormat::Sample::int16}, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        SoundDecoder decoder(clip, c.format);
        decoder.seek(c.from);
        double seconds =
            static_cast<double>(decodedBytes(decoder)) / (c.format.rate * c.format.bytesPerFrame());
        EXPECT_NEAR(seconds, 0.6 - c.from, 0.05);
    }
}

// What `decoder` gives from its position on, as a WAV file at `path`.
std::filesystem::path decodedInto(SoundDecoder& decoder, const std::filesystem::path& path) {
    std::string pcm;
    for (auto piece = decoder.next(); !piece.empty(); piece = decoder.next())
        pcm.append(piece.begin(), piece.end());
    const auto raw = path.string() + ".raw";
    testing::writeFile(raw, pcm);
    testing::outputOf("ffmpeg -v error -y -f s16le -ar 16000 -ac 1 -i " + raw + " " +
                      path.string());
    return path;
}

// The player hears each piece of sound at the moment FFmpeg plays it: a late start and an empty
// edit are silence before it, what an edit list cuts stays out, and a seek starts where asked;
// to within the 5 ms by which a piece may follow on from the last, at every join and half
// second.
TEST(SoundDecoder, GivesEachPieceOfSoundAtTheMomentFFmpegPlaysIt) {
    testing::TemporaryFolder folder;
    static const struct {
        const char* name;
        std::vector<std::string> sound;
        double late;
        std::vector<testing::Edit> edits;
        double from;
        std::vector<double> joins;  // on the heard sound's timeline
    } cases[] = {
        {"PCM 0.7 s late", {"-c:a", "pcm_s16le"}, 0.7, {}, 0, {0.705}},
        {"PCM 0.7 s late, from 2 s", {"-c:a", "pcm_s16le"}, 0.7, {}, 2, {}},
        {"PCM behind a 1.3 s empty edit",
         {"-c:a", "pcm_s16le"},
         0,
         {{1.3, -1}, {6, 0}},
         0,
         {1.305}},
        {"AAC cut from 3 s to 5 s",
         {"-c:a", "aac", "-b:a", "128k"},
         0,
         {{3, 0}, {3, 5}},
         0,
         {3.005}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto original = makeClip(folder / "clip.mov",
                                 joined(joined(testing::testPicture("32x18", 25, 8),
                                               {"-itsoffset", std::to_string(c.late)}),
                                        testing::noise(8)),
                                 joined(testing::untaggedH264(), c.sound));
        if (!c.edits.empty())
            testing::writeFile(original,
                               testing::withEdits(testing::readFile(original), 1, c.edits));
        SoundDecoder decoder(original, {16000, 1, SoundFormat::Sample::int16});
        decoder.seek(c.from);
        const auto heard = decodedInto(decoder, folder / "heard.wav");
        auto moments = c.joins;
        for (double at = 0.25; at < 6 - c.from; at += 0.5)
            moments.push_back(at);
        testing::expectInStep(original, c.from, heard, moments, 0.1, 0.005);
    }
}

TEST(SoundDecoder, RefusesAFileWithoutSound) {
    testing::TemporaryFolder folder;
    auto clip = makeClip(folder / "silent.mp4", testing::testPicture("32x18", 30, 0.2),
                         testing::untaggedH264());
    EXPECT_THROW(SoundDecoder(clip, SoundFormat{}), VeltrinError);
}

}  // namespace
}  // namespace veltrin
