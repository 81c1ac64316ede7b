/*
 * Builds small movies with FFmpeg, some then altered byte by byte, and checks what
 * VideoFactsReader reads from each. The facts are compared with the settings the clip was made
 * with, with the file's size on disk, or with what ffprobe says of the same file. Two of them also
 * pass through VideoFactsComparison, which ties the numbers to the wording shown. A file without a
 * readable picture must give an empty result, not an exception.
 */
#include "VeltrinMedia/video/VideoFactsReader.h"

#include <gtest/gtest.h>

#include "BoxBuilder.h"
#include "TestSupport.h"
#include "VeltrinCore/preview/VideoFactsComparison.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::joined;
using testing::makeClip;
using testing::testPicture;
using testing::tone;

// The BT.2020 primaries and matrix stay the same for every name, so the transfer function alone
// can decide between HDR and not: with "bt709" the clip still has wide primaries and must read as
// standard range.
std::vector<std::string> transfer(const std::string& name) {
    return joined(testing::untaggedH264(),
                  {"-color_trc", name, "-color_primaries", "bt2020", "-colorspace", "bt2020nc"});
}

TEST(VideoFactsReader, ReadsPictureRateSoundAndSize) {
    testing::TemporaryFolder folder;
    auto inputs = joined({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30000/1001:d=0.3"},
                         tone("stereo", 0.3));
    auto clip = makeClip(folder / "clip.mp4", inputs,
                         joined(testing::bt709H264(), {"-c:a", "aac", "-b:a", "128k"}));
    auto facts = VideoFactsReader::read(clip);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->width, 1920);
    EXPECT_EQ(facts->height, 1080);
    EXPECT_FALSE(facts->hdr);
    EXPECT_EQ(facts->audioChannels, 2);
    EXPECT_EQ(facts->bytes, static_cast<std::int64_t>(std::filesystem::file_size(clip)));
    EXPECT_EQ(facts->startSeconds, 0);
    EXPECT_NEAR(facts->seconds, 0.3, 0.05);
    EXPECT_EQ(VideoFactsComparison::picture(*facts), "1080p \u00B7 1920 \u00D7 1080");
    EXPECT_EQ(VideoFactsComparison::frameRate(*facts), "29.97 fps");
    // An encoder only comes near the rate it is asked for, hence the wide margin around 128
    // kbit/s.
    EXPECT_NEAR(static_cast<double>(facts->audioBitsPerSecond), 128'000, 20'000);

    // A quarter turn swaps the sides: the facts give the size as shown, 1080 × 1920, not as coded.
    auto portrait = VideoFactsReader::read(testing::turnedClip(folder / "turned.mp4", clip, 90));
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->width, 1080);
    EXPECT_EQ(portrait->height, 1920);
}

// The comparison tells what the original holds, so a 5.1 track the copy drops shows as it is,
// not as the stereo track after it that the copy carries.
TEST(VideoFactsReader, ReadsTheFirstSoundTrackWhicheverTheCopyCarries) {
    testing::TemporaryFolder folder;
    auto inputs =
        joined(joined(testPicture("160x90", 25, 0.5), tone("5.1", 0.5)), tone("stereo", 0.5));
    // Input 0 is the picture, 1 the 5.1 tone and 2 the stereo tone, so the order of the maps makes
    // 5.1 the first sound track.
    auto clip =
        makeClip(folder / "clip.mp4", inputs,
                 joined(testing::bt709H264(), {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:a",
                                               "aac", "-b:a:0", "384k", "-b:a:1", "128k"}));
    auto facts = VideoFactsReader::read(clip);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->audioChannels, 6);
    // The rate must equal the one ffprobe reads from the file, not the 384k asked for. ffprobe
    // ends its line with a newline, so one is added here.
    EXPECT_EQ(std::to_string(facts->audioBitsPerSecond) + "\n",
              testing::outputOf("ffprobe -v error -select_streams a:0 -show_entries "
                                "stream=bit_rate -of csv=p=0 '" +
                                clip.string() + "'"));
}

// A player shows the picture as its whole display matrix says, scale included; the 16.16
// matrix's 14.99609375 stretches 128 × 72 to 1919.5 × 1079.72.
TEST(VideoFactsReader, SizeAsTheDisplayMatrixScalesIt) {
    testing::TemporaryFolder folder;
    auto clip = makeClip(folder / "clip.mp4", testPicture("128x72", 25, 0.2), testing::bt709H264());
    auto bytes = testing::readFile(clip);
    const auto header = bytes.find("tkhd");
    ASSERT_NE(header, std::string::npos);
    // The version byte follows the four letters of the type. Version 1 has longer time fields that
    // would push the matrix 12 bytes further on, so the offset below holds for version 0 only.
    ASSERT_EQ(bytes[header + 4], 0) << "a version 0 track header";
    // The matrix starts 40 bytes into the payload: a, b, u, c, d, v, x, y, w.
    const auto matrix = header + 4 + 40;
    const auto scale = testing::asText(testing::bigEndian(982'784, 4));
    // Entries a and d, the first and fifth of four bytes each, scale width and height. Replacing
    // four bytes with four keeps every later offset in the file valid.
    bytes.replace(matrix, 4, scale);
    bytes.replace(matrix + 16, 4, scale);
    testing::writeFile(folder / "scaled.mp4", bytes);
    auto facts = VideoFactsReader::read(folder / "scaled.mp4");
    ASSERT_TRUE(facts);
    // 1919.5 and 1079.72 must round to the nearest pixel; cutting off the fraction would give 1919
    // × 1079.
    EXPECT_EQ(facts->width, 1920);
    EXPECT_EQ(facts->height, 1080);
}

TEST(VideoFactsReader, FirstFrameOffsetAndPlayableLength) {
    testing::TemporaryFolder folder;
    auto clip = makeClip(folder / "clip.mp4", testPicture("160x90", 30, 10), testing::bt709H264());
    // Copies the packets with all their times moved half a second later, without encoding again.
    auto late =
        makeClip(folder / "late.mp4", {"-itsoffset", "0.5", "-i", clip.string()}, {"-c", "copy"});
    auto facts = VideoFactsReader::read(late);
    ASSERT_TRUE(facts);
    EXPECT_NEAR(facts->startSeconds, 0.5, 1e-6);
    // The playable length leaves out the late start: 10 s, not 10.5.
    EXPECT_NEAR(facts->seconds, 10.0, 1e-6);
    EXPECT_EQ(facts->audioChannels, 0);
    EXPECT_EQ(facts->audioBitsPerSecond, 0);
}

TEST(VideoFactsReader, HDRByTransferFunction) {
    testing::TemporaryFolder folder;
    static const struct {
        const char* transfer;
        bool hdr;
    } cases[] = {{"smpte2084", true}, {"arib-std-b67", true}, {"bt709", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transfer);
        auto clip =
            makeClip(folder / "clip.mp4", testPicture("160x90", 25, 0.2), transfer(c.transfer));
        auto facts = VideoFactsReader::read(clip);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->hdr, c.hdr);
    }
}

TEST(VideoFactsReader, GivesNothingWithoutAReadablePicture) {
    testing::TemporaryFolder folder;
    makeClip(folder / "sound.mp4", tone("stereo", 0.3), {"-c:a", "aac"});
    // With faststart the index comes before the media, so cutting the file in half takes away
    // media instead of simply losing an index at its end.
    auto clip = makeClip(folder / "clip.mp4", testPicture("160x90", 25, 1),
                         joined(testing::untaggedH264(), {"-movflags", "+faststart"}));
    auto bytes = testing::readFile(clip);
    testing::writeFile(folder / "truncated.mp4", bytes.substr(0, bytes.size() / 2));
    testing::writeFile(folder / "garbage.mp4", std::string(4096, 'x'));
    // Nothing writes missing.mp4: a path that does not exist must give the same empty result as a
    // broken file.
    for (const char* name : {"sound.mp4", "truncated.mp4", "garbage.mp4", "missing.mp4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(VideoFactsReader::read(folder / name), std::nullopt);
    }
}

}  // namespace
}  // namespace veltrin
