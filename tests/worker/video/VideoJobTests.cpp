#include <gtest/gtest.h>

#include <set>

#include "TestSupport.h"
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

TEST(VideoJob, AHeavyClipBecomesAVerifiedShareCopy) {
    testing::TemporaryFolder outside;
    auto original = testing::makeClip(
        outside / "clip.mp4",
        testing::joined(testing::testPicture("1280x720", 30, 2), testing::tone("stereo", 2)),
        testing::joined(testing::bt709H264(), {"-crf", "4", "-c:a", "aac", "-b:a", "256k"}));
    const auto before = testing::readFile(original);
    auto scratch = outside / "job";
    auto result = testing::runWorkerOnce(
        worker, WorkerRequest::make(original.string(), scratch.string(), std::nullopt), scratch,
        outside.path(), "");

    EXPECT_EQ(result.outcome, Outcome::ready) << result.message;
    ASSERT_EQ(result.artifact, "result.mp4");
    EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"request.json", "result.mp4"}));
    auto copy = scratch / "result.mp4";
    EXPECT_EQ(result.resultBytes, static_cast<std::int64_t>(fs::file_size(copy)));
    EXPECT_LT(result.resultBytes, result.originalBytes);
    EXPECT_TRUE(CopyCheck::hasFastStart(copy));
    EXPECT_EQ(testing::outputOf("ffprobe -v error -show_entries "
                                "stream=codec_tag_string,width,height,r_frame_rate,channels -of "
                                "csv=p=0 " +
                                copy.string()),
              "avc1,1280,720,30/1\nmp4a,2,0/0\n");
    EXPECT_EQ(testing::readFile(original), before);
    auto log = testing::readFile(outside / "worker.log");
    EXPECT_NE(log.find("video: 1280x720@30.000 sdr709 2.0s -> 1280x720@30.000 abr2 "),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace veltrin
