/*
 * Tests CopyCheck from two sides. hasFastStart gets files put together byte by byte from MP4
 * boxes, so that order, size form and truncation are exact. check gets clips made with FFmpeg
 * arguments: one source for the whole test, and for each case a copy with the same picture but its
 * own sound filter, so that the sound alone decides the verdict.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "VeltrinMedia/video/CopyCheck.h"
#include "VeltrinMedia/video/VideoSource.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

// A top-level box of `type` holding `payload` zero bytes.
std::string box(const std::string& type, std::uint32_t payload) {
    // The size counts its own 8-byte header and is written most significant byte first: a payload
    // of 12 gives 20, the bytes 00 00 00 14.
    const std::uint32_t size = payload + 8;
    std::string bytes{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                      static_cast<char>(size >> 8), static_cast<char>(size)};
    return bytes + type + std::string(payload, '\0');
}

// A box with a 32-bit size of 1 and its real size in the 64-bit field.
std::string largeBox(const std::string& type, std::uint32_t payload) {
    // The length is passed because the literal starts with a zero byte, where a plain C string
    // would end.
    std::string bytes("\0\0\0\1", 4);
    bytes += type;
    // The header takes 16 bytes here, 4 of marker, 4 of type and 8 of real size, so a payload of
    // 30 gives 46.
    const std::uint64_t size = payload + 16;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes += static_cast<char>(size >> shift);
    return bytes + std::string(payload, '\0');
}

TEST(CopyCheck, FastStartMeansTheMovieBoxBeforeTheMediaData) {
    // A box of size 0 runs to the end of the file, so the moov behind it counts as its payload.
    // Seven bytes are one short of a header, and the last case claims 4096 bytes where 8 are left.
    struct Case {
        const char* name;
        std::string bytes;
        bool fastStart;
    } cases[] = {
        {"ftyp moov mdat", box("ftyp", 12) + box("moov", 20) + box("mdat", 40), true},
        {"ftyp mdat moov", box("ftyp", 12) + box("mdat", 40) + box("moov", 20), false},
        {"ftyp free moov", box("ftyp", 12) + box("free", 3) + box("moov", 20), true},
        {"64-bit size skipped", box("ftyp", 12) + largeBox("free", 30) + box("moov", 0), true},
        {"size 0 first", std::string("\0\0\0\0free", 8) + box("moov", 0), false},
        {"empty", "", false},
        {"seven bytes", std::string("\0\0\0\x08moo", 7), false},
        {"box past the end", box("ftyp", 12) + std::string("\0\0\x10\0free", 8), false},
    };
    testing::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(folder / "copy.mp4", c.bytes);
        EXPECT_EQ(CopyCheck::hasFastStart(folder / "copy.mp4"), c.fastStart);
    }
    EXPECT_FALSE(CopyCheck::hasFastStart(folder / "missing.mp4"));
}

// A copy's sound plays as its source's does from the copy's first picture on, at every moment
// to within one frame of its sound, from its start to its end.
TEST(CopyCheck, SoundOutOfStepWithTheSourceAnywhereFails) {
    testing::TemporaryFolder folder;
    const auto picture = testing::testPicture("160x90", 25, 10);
    // Ten seconds of picture and of PCM sound that starts with it.
    const auto source = VideoSource::open(
        testing::makeClip(folder / "source.mov", testing::joined(picture, testing::noise(10)),
                          testing::joined(testing::untaggedH264(), {"-c:a", "pcm_s16le"})),
        1);
    const VideoPlan plan{160, 90, 25, 1, "crf", 1000, 23.0, 1000, 1000, 3, "3.0", false, {}, true};
    const auto noise = testing::noise(10).back();
    // The 0.1 s case joins the source's 0 to 3 s, 2.9 to 6 s and 6.1 to 10 s. The middle part
    // starts at 3 s and plays 0.1 s late until 6.1 s, where the last part is in step again, and
    // the total stays 10 s.
    const struct Case {
        const char* name;
        std::string sound;  // the lavfi input of the copy's sound
        bool passes;
    } cases[] = {
        {"in step", noise, true},
        {"10 ms late", noise + ",adelay=delays=10:all=1", true},
        {"30 ms late", noise + ",adelay=delays=30:all=1", false},
        {"0.7 s late", noise + ",adelay=delays=700:all=1", false},
        {"0.1 s late from 3 s to 6 s, in step at both ends",
         noise + ",asplit=3[a][b][c];[a]atrim=0:3[a1];[b]atrim=2.9:6,asetpts=PTS-STARTPTS[b1];"
                 "[c]atrim=6.1:10,asetpts=PTS-STARTPTS[c1];[a1][b1][c1]concat=n=3:v=0:a=1",
         false},
        {"silent from 4 s to 5 s", noise + ",volume=enable='between(t,4,5)':volume=0", false},
        {"a second longer than the source's", testing::noise(11).back(), false},
        {"ending a second early", noise + ",atrim=0:9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = testing::makeClip(
            folder / "copy.mp4", testing::joined(picture, {"-f", "lavfi", "-i", c.sound}),
            testing::joined(testing::untaggedH264(),
                            {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"}));
        const auto verdict = CopyCheck::check(copy, plan, source, 0, 1);
        // A failing case must fail for its sound; a refusal on other grounds fails the test too.
        const auto expected = c.passes ? CopyCheck::Verdict::Outcome::passes
                                       : CopyCheck::Verdict::Outcome::soundOutOfStep;
        EXPECT_EQ(verdict.outcome, expected) << verdict.detail;
    }
}

}  // namespace
}  // namespace veltrin
