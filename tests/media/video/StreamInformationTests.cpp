// Reading a movie's stream information makes FFmpeg decode with decoders of its own, which no
// decoding bound of ours sees: that reading is held to a bound of its own.
#include <gtest/gtest.h>

#include <atomic>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/PlainFileInput.h"
#include "VeltrinMedia/video/StreamInformation.h"
#include "VeltrinPlatform/system/SystemClock.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::boxIn;
using testing::get32;
using testing::put32;
using testing::topBox;

// A processor clock on which each reading finds another `step` seconds spent: FFmpeg reads it
// before each packet it reads, so a reading that goes on packet after packet passes any bound.
class SteppingClock final : public Clock {
  public:
    explicit SteppingClock(double step) : step_(step) {}
    TimePoint now() const override { return TimePoint{} + seconds(step_ * ++readings_); }

  private:
    double step_;
    mutable std::atomic<int> readings_{0};
};

// `clip` (its index after its media) with a copy of its picture track beside it whose
// description names a codec FFmpeg does not know: FFmpeg reads on to find that track's
// parameters, to the end of a short file, decoding the known track's pictures meanwhile.
std::filesystem::path withUnknownTwin(const std::filesystem::path& path,
                                      const std::filesystem::path& clip) {
    auto bytes = testing::readFile(clip);
    const auto movie = topBox(bytes, "moov");
    const auto track = boxIn(bytes, movie, "trak");
    auto twin = bytes.substr(track, get32(bytes, track));
    put32(twin, boxIn(twin, 0, "tkhd") + 20, 2);  // its track identifier
    const auto table = boxIn(twin, boxIn(twin, boxIn(twin, 0, "mdia"), "minf"), "stbl");
    twin.replace(boxIn(twin, table, "stsd") + 20, 4, "xxxx");  // its first description's codec
    const auto movieEnd = movie + get32(bytes, movie);
    bytes.insert(movieEnd, twin);
    put32(bytes, movie, static_cast<std::uint32_t>(movieEnd - movie + twin.size()));
    testing::writeFile(path, bytes);
    return path;
}

TEST(StreamInformation, ReadingThatTakesMoreThanItsProcessorTimeStopsWithItsSentence) {
    testing::TemporaryFolder folder;
    const auto clip = testing::makeClip(folder / "clip.mp4", testing::testPicture("160x120", 25, 2),
                                        testing::untaggedH264());
    const auto twinned = withUnknownTwin(folder / "twinned.mp4", clip);
    // Each packet read as if it took a twentieth of the bound: the clip's information is found
    // in a few, the twinned clip's 100 packets are all read.
    const double step = StreamInformation::mostSeconds / 20;
    struct Case {
        const char* what;
        std::filesystem::path movie;
        bool stopped;
    } cases[] = {
        {"a clip", clip, false},
        {"a clip beside a track of an unknown codec", twinned, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto context = openPlainFile(c.movie, "mov");
        ASSERT_TRUE(context);
        const SteppingClock processor(step);
        try {
            EXPECT_TRUE(StreamInformation::read(context.get(), processor));
            EXPECT_FALSE(c.stopped);
            EXPECT_EQ(context->streams[0]->codecpar->format, AV_PIX_FMT_YUV420P);
        } catch (const VeltrinError& error) {
            EXPECT_TRUE(c.stopped);
            EXPECT_EQ(error.sentence(), Refusals::videoDecodesFarMore);
        }
        EXPECT_EQ(context->interrupt_callback.callback, nullptr);
    }
}

TEST(StreamInformation, PicturesDecodedForKeyPicturesAloneStillGiveTheirParameters) {
    testing::TemporaryFolder folder;
    const auto clip = testing::makeClip(
        folder / "clip.mp4", testing::testPicture("320x240", 25, 2),
        testing::joined(testing::untaggedH264(), {"-pix_fmt", "yuv422p", "-bf", "2"}));
    const auto twinned = withUnknownTwin(folder / "twinned.mp4", clip);
    for (const auto& movie : {clip, twinned}) {
        SCOPED_TRACE(movie.filename());
        auto context = openPlainFile(movie, "mov");
        ASSERT_TRUE(context);
        ASSERT_TRUE(StreamInformation::read(context.get(), threadProcessorClock()));
        const auto* picture = context->streams[0]->codecpar;
        EXPECT_EQ(picture->format, AV_PIX_FMT_YUV422P);
        EXPECT_EQ(picture->width, 320);
        EXPECT_EQ(picture->height, 240);
        EXPECT_EQ(picture->video_delay, 2);
        EXPECT_EQ(av_q2d(context->streams[0]->r_frame_rate), 25);
    }
}

}  // namespace
}  // namespace veltrin
