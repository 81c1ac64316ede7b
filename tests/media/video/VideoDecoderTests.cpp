#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/VideoDecoder.h"
#include "VeltrinMedia/video/VideoSource.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

VideoSource probed(const std::filesystem::path& clip) {
    return VideoSource::open(clip, static_cast<std::int64_t>(std::filesystem::file_size(clip)));
}

// The packets FFmpeg's demuxer marks as played for the edits of `movie`'s picture track.
std::int64_t playedByFFmpeg(const std::filesystem::path& movie) {
    return std::stoll(testing::outputOf(
        "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
        movie.string() + "' | grep -vc D"));
}

// The presentation times of every picture `decoder` hands out; stops at its first error.
std::vector<double> decodedTimes(VideoDecoder& decoder) {
    std::vector<double> times;
    double seconds = NAN;
    while (decoder.next(seconds))
        times.push_back(seconds);
    return times;
}

// Pieces cut forwards from one long group of pictures: FFmpeg's demuxer sends the group from its
// key picture again for each piece, but each picture is decoded once, in the file's order, and
// every picture the edits play comes out, once and in order.
TEST(VideoDecoder, DecodesEachPictureOnceWherePiecesAreCutForwards) {
    testing::TemporaryFolder folder;
    const auto group = testing::makeClip(
        folder / "group.mp4", testing::testPicture("320x240", 25, 10),
        testing::joined(testing::untaggedH264(), {"-g", "250", "-sc_threshold", "0"}));
    const auto movie = folder / "cut.mp4";
    testing::writeFile(movie,
                       testing::withEdits(testing::readFile(group), 0, testing::cuts(5, 2, 0.5)));
    VideoDecoder decoder(probed(movie));
    const auto times = decodedTimes(decoder);
    EXPECT_LE(decoder.packetsDecoded(), 250);
    EXPECT_EQ(static_cast<std::int64_t>(times.size()), playedByFFmpeg(movie));
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(std::adjacent_find(times.begin(), times.end()), times.end());
}

// A key picture costly to decode and three cheap pictures after it, played by 300 edits: each
// edit decodes the key picture again to play the three, which weigh next to nothing. Decoding
// the same picture many times over stops the movie with its sentence.
TEST(VideoDecoder, StopsEditsThatDecodeTheSamePictureManyTimesOver) {
    testing::TemporaryFolder folder;
    const auto noise = testing::makeClip(
        folder / "noise.mp4",
        {"-f", "lavfi", "-i", "color=gray:size=1280x720:rate=25:duration=0.4,noise=alls=100"},
        {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-bf", "0", "-g", "250", "-pix_fmt",
         "yuv420p"});
    const auto movie = folder / "replayed.mp4";
    testing::writeFile(movie, testing::withEdits(testing::readFile(noise), 0,
                                                 std::vector<testing::Edit>(300, {0.12, 0.04})));
    VideoDecoder decoder(probed(movie));
    try {
        decodedTimes(decoder);
        ADD_FAILURE() << "decoded all " << decoder.packetsDecoded() << " packets";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), Refusals::videoDecodesFarMore);
    }
    EXPECT_LT(decoder.packetsDecoded(), 300 * 4);
}

}  // namespace
}  // namespace veltrin
