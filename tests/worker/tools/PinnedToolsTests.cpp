/*
 * Checks which copy of a helper program a job picks from two candidates in order: the one in the
 * worker's folder, then the path given by an environment variable. A judge must be executable and
 * match its pinned digest, while `cjpegli` needs only to be executable. A candidate that fails is
 * passed over, so a bad copy beside the worker does not hide a good one named by the variable. The
 * fixture makes such copies from the shipped judges, so those must exist under `helpers`.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "TestSupport.h"
#include "VeltrinCore/quality/BalancedNext.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/tools/PinnedTools.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// Copies of a shipped judge: exact, with one byte changed, or not executable.
class PinnedCopies : public ::testing::Test {
  protected:
    // Returns the path of the new copy. A second call with the same folder and tool replaces the
    // first copy at the same path, which the job test uses to turn a changed judge into an exact
    // one.
    fs::path place(const std::string& folder, const std::string& tool, bool changed = false,
                   bool executable = true) {
        fs::create_directories(root / folder);
        auto path = root / folder / tool;
        auto bytes = testing::readFile(helpers / tool);
        if (changed)
            bytes[bytes.size() / 2] ^= 1;
        testing::writeFile(path, bytes);
        // The read-only copy keeps the shipped bytes, so its digest still matches and only the
        // missing execute permission can rule it out.
        fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
        return path;
    }

    testing::TemporaryFolder root;
};

TEST_F(PinnedCopies, BesideTheWorkerFirstThenTheEnvironmentsPath) {
    const std::string tool = "butteraugli_main";
    const auto pin = ModernQualitySearch::judgeCodeSHA256();
    auto beside = place("worker", tool);
    auto elsewhere = place("elsewhere", tool);
    auto changed = place("changed", tool, true);
    auto unexecutable = place("unexecutable", tool, false, false);
    // In `environment`, nullopt stands for a variable that is not set. In `found`, it means that
    // neither candidate qualified. The folder "empty" is never created, so those rows have nothing
    // beside the worker and depend on the variable alone.
    struct Case {
        const char* name;
        fs::path workerFolder;
        std::optional<std::string> environment;
        std::optional<fs::path> found;
    } cases[] = {
        {"both pinned", root / "worker", elsewhere.string(), beside},
        {"only beside", root / "worker", std::nullopt, beside},
        {"changed beside", root / "changed", elsewhere.string(), elsewhere},
        {"not executable beside", root / "unexecutable", elsewhere.string(), elsewhere},
        {"changed at the variable's path", root / "empty", changed.string(), std::nullopt},
        {"not executable at the variable's path", root / "empty", unexecutable.string(),
         std::nullopt},
        {"variable set but empty", root / "empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            PinnedTools::firstPinned(PinnedTools::places(c.workerFolder, tool, c.environment), pin),
            c.found);
    }
}

TEST_F(PinnedCopies, TheJobLooksBesideItselfAndAtTheVariablesPathEveryTime) {
    auto request = WorkerRequest::make((root / "in.png").string(), root.path().string());
    // Every job reads the variables once, when it starts.
    auto shipped = [&] { return Compressor(request, CompressorFlows::built(), helpers); };
    auto bare = [&] { return Compressor(request, CompressorFlows::built(), root / "empty"); };
    // Both variables start unset, so a value from the shell that runs the tests cannot decide a
    // check.
    testing::ScopedVariable judge("VELTRIN_BUTTERAUGLI", std::nullopt);
    testing::ScopedVariable metric("VELTRIN_SSIMULACRA2", std::nullopt);

    EXPECT_EQ(pinnedJudge(shipped()), helpers / "butteraugli_main");
    EXPECT_EQ(pinnedJudge(bare()), std::nullopt);
    judge.set(place("judge", "butteraugli_main", true).string());
    EXPECT_EQ(pinnedJudge(bare()), std::nullopt);
    // The path is the same as before and only the file's bytes differ, so the digest decides
    // between this check and the one above.
    judge.set(place("judge", "butteraugli_main").string());
    EXPECT_EQ(pinnedJudge(bare()), root / "judge/butteraugli_main");
    // The variable now names a valid judge, yet the copy beside the worker still wins.
    EXPECT_EQ(pinnedJudge(shipped()), helpers / "butteraugli_main");
    judge.set(std::nullopt);

    // Without a pin there is nothing to match. The skip comes after the butteraugli checks, so
    // those still run in such a build.
    if (BalancedNext::ssimulacra2CodeSHA256().empty())
        GTEST_SKIP() << "this build ships no ssimulacra2";
    EXPECT_EQ(pinnedSSIMULACRA2(shipped()), helpers / "ssimulacra2");
    metric.set(place("metric", "ssimulacra2", true).string());
    EXPECT_EQ(pinnedSSIMULACRA2(bare()), std::nullopt);
}

TEST_F(PinnedCopies, TheJPEGLIEncoderNeedsOnlyToBeExecutable) {
    fs::create_directories(root / "worker");
    // These scripts match no shipped program, so finding them shows that no digest is asked of
    // this encoder.
    testing::writeScript(root / "worker/cjpegli", "exit 0");
    testing::writeScript(root / "other", "exit 0");
    testing::writeFile(root / "plain", "");
    struct Case {
        const char* name;
        fs::path workerFolder;
        std::optional<std::string> environment;
        std::optional<fs::path> found;
    } cases[] = {
        {"beside wins", root / "worker", (root / "other").string(), root / "worker/cjpegli"},
        {"the variable's path", root / "empty", (root / "other").string(), root / "other"},
        {"not executable", root / "empty", (root / "plain").string(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PinnedTools::firstExecutable(
                      PinnedTools::places(c.workerFolder, "cjpegli", c.environment)),
                  c.found);
    }
}

}  // namespace
}  // namespace veltrin
