#include <gtest/gtest.h>

#include <set>

#include "TestSupport.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinMedia/video/CopyCheck.h"
#include "VideoFixtures.h"
#include "WorkerRuns.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path worker = VELTRIN_TEST_ROOT "/Helpers/VeltrinWorker";

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A 2-second 1280×720 clip at 30 fps with stereo AAC at 256 kbit/s, heavy enough to share.
class VideoJob : public ::testing::Test {
  protected:
    fs::path clip(int turned = 0) {
        auto clip = testing::makeClip(
            outside / "clip.mp4",
            testing::joined(testing::testPicture("1280x720", 30, 2), testing::tone("stereo", 2)),
            testing::joined(testing::bt709H264(), {"-crf", "4", "-c:a", "aac", "-b:a", "256k"}));
        return turned ? testing::turnedClip(outside / "turned.mp4", clip, turned) : clip;
    }
    WorkerResult run(const fs::path& original, const std::string& preamble = "",
                     const fs::path& program = worker) {
        return testing::runWorkerOnce(
            program, WorkerRequest::make(original.string(), scratch.string(), std::nullopt),
            scratch, outside.path(), preamble);
    }
    std::string streamsOf(const fs::path& copy) {
        return testing::outputOf(
            "ffprobe -v error -show_entries "
            "stream=codec_tag_string,width,height,r_frame_rate,channels -of csv=p=0 " +
            copy.string());
    }

    testing::TemporaryFolder outside;
    fs::path scratch = outside / "job";
};

TEST_F(VideoJob, AHeavyClipBecomesAVerifiedShareCopy) {
    auto original = clip();
    const auto before = testing::readFile(original);
    auto result = run(original);

    EXPECT_EQ(result.outcome, Outcome::ready) << result.message;
    ASSERT_EQ(result.artifact, "result.mp4");
    EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"request.json", "result.mp4"}));
    auto copy = scratch / "result.mp4";
    EXPECT_EQ(result.resultBytes, static_cast<std::int64_t>(fs::file_size(copy)));
    EXPECT_LT(result.resultBytes, result.originalBytes);
    EXPECT_TRUE(CopyCheck::hasFastStart(copy));
    EXPECT_EQ(streamsOf(copy), "avc1,1280,720,30/1\nmp4a,2,0/0\n");
    EXPECT_EQ(testing::readFile(original), before);
    auto log = testing::readFile(outside / "worker.log");
    EXPECT_NE(log.find("video: 1280x720@30.000 sdr709 2.0s -> 1280x720@30.000 abr2 "),
              std::string::npos)
        << log;
}

TEST_F(VideoJob, APortraitClipKeepsItsScratchWhenAsked) {
    auto result = run(clip(90), "export VELTRIN_KEEP_SCRATCH=");
    EXPECT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_EQ(streamsOf(scratch / "result.mp4"), "avc1,720,1280,30/1\nmp4a,2,0/0\n");
    auto names = namesIn(scratch);
    for (const char* kept : {"video.mkv", "pass.log", "progress"})
        EXPECT_TRUE(names.count(kept)) << kept;
    EXPECT_EQ(testing::readFile(scratch / "progress"), "1.000\n");
}

TEST_F(VideoJob, WithoutAPinnedEncoderTheVideoIsLeftAsItIs) {
    // A worker with its rules but no encoder beside it; the variable cannot stand in for a
    // missing one with another program.
    auto root = outside / "root";
    fs::create_directories(root / "Helpers");
    fs::create_directories(root / "Resources");
    fs::copy_file(worker, root / "Helpers" / "VeltrinWorker");
    fs::copy_file(worker.parent_path().parent_path() / "Resources" / "video-share-rules.json",
                  root / "Resources" / "video-share-rules.json");
    auto result = run(clip(), "export VELTRIN_X264=/bin/true", root / "Helpers" / "VeltrinWorker");
    EXPECT_EQ(result.outcome, Outcome::skipped);
    EXPECT_EQ(result.message,
              "This copy of Veltrin can't make video copies, so the video was left as it is.");
}

}  // namespace
}  // namespace veltrin
