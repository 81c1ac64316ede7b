/*
 * Runs the Y4M writer against real pipes, first into the shipped x264 started through a shell,
 * then into bare pipes whose far end is closed or drained by a thread. In the encoder run a plan
 * made from the probed source shapes both the encoder's arguments and the stream header, and the
 * frames follow through the same writer. Each test ignores SIGPIPE first, so a broken pipe shows
 * up as a failed write instead of ending the test process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "VeltrinCore/video/VideoPlanner.h"
#include "VeltrinCore/video/X264Arguments.h"
#include "VeltrinMedia/video/VideoFeed.h"
#include "VeltrinWorker/video/Y4MWriter.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::outputOf;

const std::string shippedX264 = VELTRIN_TEST_ROOT "/Helpers/x264";

// Ignores SIGPIPE while it lives, as the video job does.
struct IgnoredBrokenPipes {
    IgnoredBrokenPipes() : previous(std::signal(SIGPIPE, SIG_IGN)) {}
    ~IgnoredBrokenPipes() { std::signal(SIGPIPE, previous); }
    void (*previous)(int);
};

TEST(FrameFeeding, FeedsTheShippedEncoderAStreamOfUprightFrames) {
    IgnoredBrokenPipes ignored;
    testing::TemporaryFolder folder;
    auto clip = testing::makeClip(folder / "clip.mp4", testing::testPicture("320x240", 25, 2),
                                  testing::bt709H264());
    auto landscape = VideoSource::open(clip, 1);
    auto source = VideoSource::open(testing::turnedClip(folder / "turned.mp4", clip, 270), 1);
    ASSERT_EQ(landscape.probe.colour, VideoProbe::Colour::sdr709);
    VideoRules rules{1, {240, 640, 30}, {"crf", 2000, 30, {}}, {}, {128, 160}, {0.9}, {}};
    auto plan = std::get<VideoPlan>(VideoPlanner::plan(source.probe, rules, 600'000'000));

    auto output = folder / "video.mkv";
    std::string command = "env -i " + shippedX264;
    // The shell strips the single quotes, so this holds only while no argument contains one
    // itself.
    for (const auto& argument : X264Arguments::constantQuality(plan, output))
        command += " '" + argument + "'";
    FILE* encoder = popen((command + " 2>/dev/null").c_str(), "w");
    ASSERT_NE(encoder, nullptr);
    int writes = 0;
    Y4MWriter writer(fileno(encoder), [&] { ++writes; });
    ASSERT_TRUE(writer.header(plan));
    auto fed = VideoFeed::stream(source, plan, [&](const std::uint8_t* frame, std::size_t bytes) {
        return writer.frame(frame, bytes);
    });
    // pclose ends the encoder's input and waits for it to exit, so the file is finished before
    // ffprobe reads it.
    EXPECT_EQ(pclose(encoder), 0);
    // Two seconds at 25 frames a second.
    EXPECT_EQ(fed.frames, 50);
    // 101 is two calls for each of the 50 frames and one more; a pipe that takes a frame in pieces
    // may raise the count.
    EXPECT_GE(writes, 101);
    EXPECT_EQ(outputOf("ffprobe -v error -count_frames -show_entries "
                       "stream=width,height,nb_read_frames -of csv=p=0 " +
                       output.string()),
              "240,320,50\n");
}

TEST(FrameFeeding, AWriteToAnEncoderThatHasGoneFails) {
    IgnoredBrokenPipes ignored;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With no reader left, a write fails with EPIPE.
    close(ends[0]);
    Y4MWriter writer(ends[1], nullptr);
    VideoPlan plan{16, 16, 25, 1, "crf", 100, {}, 100, 100, 1, "3.1", false, {}, false};
    EXPECT_FALSE(writer.header(plan));
    // A 16x16 picture in 4:2:0 takes 16 * 16 * 3 / 2 = 384 bytes.
    std::uint8_t frame[384] = {};
    EXPECT_FALSE(writer.frame(frame, sizeof frame));
    close(ends[1]);
}

TEST(FrameFeeding, AfterTheFirstFrameTheEncodersPipeHoldsAWholeFrameRecord) {
    IgnoredBrokenPipes ignored;
    struct Case {
        std::int64_t width, height;
    } cases[] = {{16, 16}, {320, 240}, {1280, 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // The encoder's side: reads everything until the end.
        std::thread reader([in = ends[0]] {
            char sink[65536];
            while (read(in, sink, sizeof sink) > 0) {
            }
        });
        const int before = fcntl(ends[1], F_GETPIPE_SZ);
        VideoPlan plan{c.width, c.height, 25, 1,     "crf", 100, {},
                       100,     100,      1,  "3.1", false, {},  false};
        Y4MWriter writer(ends[1], nullptr);
        EXPECT_TRUE(writer.header(plan));
        // The header alone leaves the pipe's capacity as it was.
        EXPECT_EQ(fcntl(ends[1], F_GETPIPE_SZ), before);
        const std::vector<std::uint8_t> frame(static_cast<std::size_t>(c.width * c.height * 3 / 2));
        EXPECT_TRUE(writer.frame(frame.data(), frame.size()));
        // The most an unprivileged process may ask for caps the widening.
        const auto record = std::min<std::int64_t>(c.width * c.height * 3 / 2 + 6, 1 << 20);
        // The 6 bytes are the "FRAME" line before each picture. 320x240 needs 115,206 bytes,
        // 1280x720 is capped at 1,048,576, and 16x16 needs just 390, so there the old capacity is
        // the bound.
        EXPECT_GE(fcntl(ends[1], F_GETPIPE_SZ), std::max<std::int64_t>(record, before));
        // The reader's loop ends only once the write end is closed, so joining first would wait
        // forever.
        close(ends[1]);
        reader.join();
        close(ends[0]);
    }
}

}  // namespace
}  // namespace veltrin
