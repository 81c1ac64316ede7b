#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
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

// The times of the pictures FFmpeg's demuxer marks as played for the edits of `movie`'s picture
// track, in time order.
std::vector<double> playedByFFmpeg(const std::filesystem::path& movie) {
    std::istringstream lines(testing::outputOf(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 '" +
        movie.string() + "' | grep -v D | cut -d, -f1"));
    std::vector<double> times;
    for (double seconds = 0; lines >> seconds;)
        times.push_back(seconds);
    std::sort(times.begin(), times.end());
    return times;
}

// The presentation times of every picture `decoder` hands out; stops at its first error.
std::vector<double> decodedTimes(VideoDecoder& decoder) {
    std::vector<double> times;
    double seconds = NAN;
    while (decoder.next(seconds))
        times.push_back(seconds);
    return times;
}

// Pieces cut forwards from long groups of pictures: FFmpeg's demuxer sends a group from its key
// picture again for each piece, but each picture is decoded once, in the file's order, or at most
// a group again where pieces meet at a picture both play, and every picture the edits play comes
// out at its time, going back no more than where FFmpeg plays a picture twice at a join. With
// pictures coded out of order, pieces back to back at times between pictures' made FFmpeg's
// best guess of a picture's time turn to decoding times, seconds away.
struct ForwardCut {
    const char* name;
    std::vector<std::string> coding;
    double seconds;
    int groupPictures;
    std::vector<testing::Edit> edits;
    // The file's pictures, and a group again for each join where pieces restart.
    std::int64_t mostDecoded;
};

class CutForwards : public ::testing::TestWithParam<ForwardCut> {};

TEST_P(CutForwards, DecodesEachPictureOnceAndPlaysEveryPlayedPictureAtItsTime) {
    const auto& cut = GetParam();
    testing::TemporaryFolder folder;
    const auto group = testing::makeClip(
        folder / "group.mp4", testing::testPicture("320x240", 25, cut.seconds),
        testing::joined(cut.coding,
                        {"-g", std::to_string(cut.groupPictures), "-sc_threshold", "0"}));
    const auto movie = folder / "cut.mp4";
    testing::writeFile(movie, testing::withEdits(testing::readFile(group), 0, cut.edits));
    VideoDecoder decoder(probed(movie));
    const auto times = decodedTimes(decoder);
    EXPECT_LE(decoder.packetsDecoded(), cut.mostDecoded);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i], times[i - 1] - 0.081) << "picture " << i;
    auto sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const auto played = playedByFFmpeg(movie);
    ASSERT_EQ(sorted.size(), played.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        EXPECT_NEAR(sorted[i], played[i], 1e-4) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(
    VideoDecoder, CutForwards,
    ::testing::Values(ForwardCut{"OneGroup", testing::untaggedH264(), 10, 250,
                                 testing::cuts(5, 2, 0.5), 250},
                      // A camera's cut: ten pieces of a second, two pairs back to back.
                      ForwardCut{"PicturesOutOfOrderPiecesBackToBack",
                                 {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"},
                                 40,
                                 250,
                                 {{1, 3.883},
                                  {1, 5.388},
                                  {1, 15.063},
                                  {1, 17.735},
                                  {1, 18.735},
                                  {1, 21.683},
                                  {1, 27.617},
                                  {1, 29.003},
                                  {1, 30.163},
                                  {1, 31.163}},
                                 1000 + 2 * 250}),
    [](const auto& info) { return std::string(info.param.name); });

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
