/*
 * Makes short clips with sound and without, and judges SoundDecoder by how much sound it gives,
 * not by the sample values. A decoder is built for one clip and one output format, moved to its
 * start with seek, then drained through next. A clip with no sound track must already fail in the
 * constructor.
 */
#include "VeltrinMedia/video/SoundDecoder.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::joined;
using testing::makeClip;

// An empty piece marks the end. Counting starts wherever the decoder stands, so seek has to come
// first.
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
        // Stereo int16 at 48000 Hz takes 4 bytes a frame, so 0.3 s left after the seek is 57,600
        // bytes.
        double seconds =
            static_cast<double>(decodedBytes(decoder)) / (c.format.rate * c.format.bytesPerFrame());
        EXPECT_NEAR(seconds, 0.6 - c.from, 0.05);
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
