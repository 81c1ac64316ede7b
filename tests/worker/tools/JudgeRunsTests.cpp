#include <gtest/gtest.h>

#include "FakeProcessRunner.h"
#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/tools/JudgeRuns.h"
#include "VeltrinWorker/tools/PPMFile.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// A job whose every child really runs and is recorded.
class JudgeRuns : public ::testing::Test {
  protected:
    JudgeRuns()
        : recorder([](const ChildProcess& child) {
              return PosixProcessRunner::shared().run(child, {});
          }),
          job(WorkerRequest::make((scratch / "source.png").string(), scratch.path().string()),
              WorkerSettings::fromEnvironment(), helpers, systemClock(), recorder) {}

    fs::path ppm(const std::string& name, const PixelBuffer& pixels) {
        PPMFile::write(pixels.bytes, pixels.width, pixels.height, scratch / name);
        return scratch / name;
    }

    std::size_t runs() const { return recorder.children().size(); }

    testing::TemporaryFolder scratch;
    testing::FakeProcessRunner recorder;
    JobContext job;
};

// The memo answers only for the very same bytes under the very same judge, whatever its thread
// count, and forgets nothing but failures: the pair under other names is not judged again, a pair
// one byte apart is, and a judge that failed is asked again.
TEST_F(JudgeRuns, APairIsJudgedOnceAndOnlyItsOwnBytesRecallIt) {
    if (!fs::exists(testing::astronautPhotograph))
        GTEST_SKIP() << "python3-skimage's photographs are not installed";
    const auto judge = pinnedSSIMULACRA2(job);
    ASSERT_TRUE(judge);
    auto photo = testing::astronautCut(64, 48, 192, 160);
    const auto reference = ppm("reference.ppm", photo);
    photo.bytes[4 * 100] ^= 0x10;
    const auto candidate = ppm("candidate.ppm", photo);
    const auto renamed = ppm("renamed.ppm", photo);
    photo.bytes[4 * 200] ^= 0x10;
    const auto other = ppm("other.ppm", photo);
    const auto report = scratch / "report.txt";

    ASSERT_TRUE(
        runJudge(job, *judge, {reference, candidate}, reference, candidate, report).succeeded());
    const auto first = testing::readFile(report);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(runs(), 1u);

    struct Case {
        const char* name;
        fs::path candidate;
        const char* threads;
        std::size_t runsAfter;
    } cases[] = {
        {"the same files on more threads", candidate, "3", 1},
        {"the same bytes under another name", renamed, "1", 1},
        {"one byte apart", other, "1", 2},
        {"that pair again", other, "2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(report);
        ASSERT_TRUE(runJudge(job, *judge, {"--threads", c.threads, reference, c.candidate},
                             reference, c.candidate, report)
                        .succeeded());
        EXPECT_EQ(runs(), c.runsAfter);
        if (c.candidate != other)
            EXPECT_EQ(testing::readFile(report), first);
        else
            EXPECT_NE(testing::readFile(report), first);
    }

    // Another judge's word on the same pair is its own; a failed run is not remembered.
    testing::writeScript(scratch / "failing-judge", "echo 1.5; exit 3");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(runJudge(job, scratch / "failing-judge", {reference, candidate}, reference,
                           candidate, report),
                  (ProcessEnding{ProcessEnding::Kind::exited, 3}));
        EXPECT_EQ(runs(), 2u + static_cast<std::size_t>(attempt));
    }
}

}  // namespace
}  // namespace veltrin
