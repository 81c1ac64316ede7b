/*
 * Holds FrameReadAhead::stream to what VideoFeed::stream does with the same source and plan: the
 * same frames in the same order, the same counts, the same early stop and the same refusals. Taken
 * records what a consumer is handed and on which thread, so a direct run can serve as the
 * reference for the read-ahead runs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "VeltrinCore/video/VideoPlanner.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/FrameReadAhead.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

VideoSource probed(const std::filesystem::path& clip) {
    return VideoSource::open(clip, static_cast<std::int64_t>(std::filesystem::file_size(clip)));
}

// std::get throws if the planner gives anything but a plan, so the source must be one these rules
// accept.
VideoPlan planFor(const VideoSource& source) {
    VideoRules rules{1, {96, 3840, 30}, {"crf", 2000, 23, {}}, {}, {128, 160}, {0.9}, {}};
    return std::get<VideoPlan>(VideoPlanner::plan(source.probe, rules, 600'000'000));
}

// Every frame handed on, in order, and whether each came on the test's own thread.
struct Taken {
    std::vector<std::string> frames;
    bool onCallingThread = true;
    std::size_t stopAfter = SIZE_MAX;

    // The consumer keeps a pointer to this object, which must outlive the stream, and takes the
    // thread that calls consumer() as the expected one.
    VideoFeed::Consume consumer() {
        const auto caller = std::this_thread::get_id();
        return [this, caller](const std::uint8_t* frame, std::size_t bytes) {
            onCallingThread = onCallingThread && std::this_thread::get_id() == caller;
            // The check comes before the frame is stored: with stopAfter at 10, the eleventh call
            // returns false and ten frames are kept.
            if (frames.size() == stopAfter)
                return false;
            frames.emplace_back(reinterpret_cast<const char*>(frame), bytes);
            return true;
        };
    }
};

TEST(FrameReadAhead, HandsOnTheFramesOfTheFeedOnTheCallingThread) {
    testing::TemporaryFolder folder;
    // 60 pictures a second on a grid of 30: every other picture is dropped.
    auto source = probed(testing::makeClip(
        folder / "clip.mp4", testing::testPicture("160x120", 60, 2), testing::bt709H264()));
    const auto plan = planFor(source);
    Taken direct;
    const auto fed = VideoFeed::stream(source, plan, direct.consumer());
    // Two seconds on a grid of 30 make 60 frames out of 120 pictures.
    ASSERT_EQ(fed.frames, 60);
    for (std::size_t depth : {1, 4}) {
        SCOPED_TRACE(depth);
        Taken ahead;
        const auto aheadFed = FrameReadAhead::stream(source, plan, ahead.consumer(), depth);
        EXPECT_EQ(aheadFed.frames, fed.frames);
        EXPECT_EQ(aheadFed.start, fed.start);
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print the raw bytes of the
        // frames.
        EXPECT_TRUE(ahead.frames == direct.frames);
        EXPECT_TRUE(ahead.onCallingThread);
    }

    Taken stopping;
    stopping.stopAfter = 10;
    EXPECT_EQ(FrameReadAhead::stream(source, plan, stopping.consumer()).frames, 10);
    EXPECT_EQ(stopping.frames.size(), 10u);
}

TEST(FrameReadAhead, ThrowsTheFeedsRefusalsOnTheCallingThread) {
    testing::TemporaryFolder folder;
    auto clip = testing::makeClip(folder / "clip.mp4", testing::testPicture("320x240", 25, 2),
                                  testing::bt709H264());
    auto bytes = testing::readFile(clip);
    // Changes every seventh byte of the middle third and leaves both ends of the file as they
    // were.
    for (std::size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; i += 7)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
    testing::writeFile(folder / "damaged.mp4", bytes);
    auto broken = probed(folder / "damaged.mp4");
    auto tilted = probed(clip);
    // The file itself stays intact here; only the probe loses its rotation.
    tilted.probe.rotation.reset();
    const struct {
        const char* name;
        const VideoSource& source;
        std::string_view sentence;
    } cases[] = {{"damaged", broken, Refusals::videoNoPicture},
                 {"tilted", tilted, Refusals::videoTilted}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Taken taken;
        EXPECT_EQ(testing::sentenceOf([&] {
                      // The plan comes from the undamaged clip, so the refusal arises in streaming
                      // and not in planning.
                      FrameReadAhead::stream(c.source, planFor(probed(clip)), taken.consumer());
                  }),
                  c.sentence);
    }
}

}  // namespace
}  // namespace veltrin
