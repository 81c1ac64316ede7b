/*
 * Runs small scripts and system programs through ToolRunner to check where it finds a helper, what
 * the child inherits, where its output goes and how its ending reaches the caller. Tests write
 * their scripts into the "beside" or "fallback" folder, start a run, then read the returned ending
 * and `codec.log` in the scratch folder. Runners are made anew for most calls but share one
 * RunState, which is how a mark left by one run can be read after it. Where a real process would
 * not do, a fake runner supplies the ending.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FakeProcessRunner.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/system/SystemClock.h"
#include "VeltrinWorker/tools/ToolRunner.h"

namespace veltrin {
namespace {

using namespace std::chrono_literals;

ProcessEnding exited(int status) {
    return {ProcessEnding::Kind::exited, status};
}

class ToolRuns : public ::testing::Test {
  protected:
    // Both folders start empty, so a lookup finds only what the test itself has put there.
    ToolRuns() {
        std::filesystem::create_directory(helpers.path() / "beside");
        std::filesystem::create_directory(helpers.path() / "fallback");
    }

    ToolRunner runner() {
        // The disk check reads `nearlyFull` through `this` when it is called, so a test can change
        // the answer without rebuilding anything. The runner must therefore not outlive the
        // fixture.
        return ToolRunner(
            scratch.path(), helpers / "beside", state,
            [this](const std::filesystem::path&) { return nearlyFull; }, helpers / "fallback");
    }

    std::string codecLog() const { return testing::readFile(scratch / "codec.log"); }

    testing::TemporaryFolder scratch;
    testing::TemporaryFolder helpers;
    // The runners write to this very object, so `diskFilled` stays visible after a temporary
    // runner is gone.
    RunState state;
    bool nearlyFull = false;
};

TEST_F(ToolRuns, LooksBesideTheWorkerFirstThenInTheFallbackFolder) {
    testing::writeScript(helpers / "fallback/oxipng", "exit 0");
    EXPECT_EQ(runner().helper("oxipng"), helpers / "fallback/oxipng");
    // The fallback copy stays in place, so this shows precedence and not just a lookup that finds
    // the only copy.
    testing::writeScript(helpers / "beside/oxipng", "exit 0");
    EXPECT_EQ(runner().helper("oxipng"), helpers / "beside/oxipng");
    // The system's encoders of these names are other programs than the worker's own.
    for (const auto* name : {"cjpeg", "djpeg", "jpegtran", "avifenc"}) {
        SCOPED_TRACE(name);
        // An executable copy in the fallback folder alone must still count as missing for these
        // four names.
        testing::writeScript(helpers / "fallback" / name, "exit 0");
        EXPECT_THROW(runner().helper(name), VeltrinError);
        testing::writeScript(helpers / "beside" / name, "exit 0");
        EXPECT_EQ(runner().helper(name), helpers / "beside" / name);
    }
    testing::writeFile(helpers / "beside/cwebp", "not executable");
    try {
        runner().helper("cwebp");
        FAIL() << "a file that cannot be run is no tool";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), "Required codec cwebp is unavailable.");
    }
}

TEST_F(ToolRuns, QpdfByNameTreatsWarningsAsSuccess) {
    // The script echoes its arguments, so the log shows the exact command line the child received.
    testing::writeScript(helpers / "beside/qpdf", "echo \"$@\"");
    EXPECT_EQ(runner().tool("qpdf", {"--check", "a.pdf"}), exited(0));
    // The added option comes before the caller's arguments. It makes qpdf exit with 0 when it has
    // only warnings, which would otherwise look like a failed run.
    EXPECT_EQ(codecLog(), "--warning-exit-0 --check a.pdf\n");
    // Running the same file by path adds no option: `toolAt` passes the arguments as they are
    // given.
    EXPECT_EQ(runner().toolAt(helpers / "beside/qpdf", {"--check"}), exited(0));
    EXPECT_EQ(codecLog(), "--check\n");
}

TEST_F(ToolRuns, ToolsSeeNoEnvironmentAndNoDescriptorsOfOurs) {
    testing::ScopedVariable secret("VELTRIN_SECRET_FOR_TEST", "1");
    // `env` prints what it was given, so an empty log means that not even PATH is passed on, let
    // alone the variable set above.
    EXPECT_EQ(runner().toolAt("/usr/bin/env", {}), exited(0));
    EXPECT_EQ(codecLog(), "");
    // Descriptors 0 to 2 are the standard streams. Any file the test process had left open to its
    // children would be listed as a further number.
    EXPECT_EQ(runner().toolAt("/bin/ls", {"/proc/self/fd"}), exited(0));
    EXPECT_EQ(codecLog(), "0\n1\n2\n3\n");  // 3 is the listing's own descriptor
}

TEST_F(ToolRuns, RoutesOutputAndMessages) {
    // It writes to both streams and fails, so the checks can tell the streams apart and see that
    // status 4 is returned, not thrown.
    testing::writeScript(helpers / "beside/talker", "echo out; echo err >&2; exit 4");
    // This line must be gone after the next run, since a run that logs starts the log afresh.
    testing::writeFile(scratch / "codec.log", "old run\n");
    EXPECT_EQ(runner().tool("talker", {}), exited(4));
    EXPECT_EQ(codecLog(), "out\nerr\n");
    EXPECT_EQ(runner().tool("talker", {}, {.output = scratch / "out.txt"}), exited(4));
    EXPECT_EQ(testing::readFile(scratch / "out.txt"), "out\n");
    EXPECT_EQ(runner().tool("talker", {}, {.output = scratch / "out.txt", .appending = true}),
              exited(4));
    EXPECT_EQ(testing::readFile(scratch / "out.txt"), "out\nout\n");
    // Still the text of the first run: a run with an output file of its own leaves the log alone,
    // and its "err" line lands in neither file.
    EXPECT_EQ(codecLog(), "out\nerr\n");
}

TEST_F(ToolRuns, KillsAtTheDeadlineAndTellsSignalsApart) {
    auto begun = systemClock().now();
    EXPECT_EQ(runner().toolAt("/bin/sleep", {"600"}, {.until = begun + 200ms}).kind,
              ProcessEnding::Kind::timedOut);
    // Killed at the deadline, not left to end by itself (however late a busy machine looks).
    EXPECT_LT(systemClock().now() - begun, 60s);
    // The shell kills itself, so the caller must see a signal with its number, 9, and not a missed
    // deadline.
    EXPECT_EQ(runner().toolAt("/bin/sh", {"-c", "kill -9 $$"}),
              (ProcessEnding{ProcessEnding::Kind::signalled, 9}));
}

TEST_F(ToolRuns, EachEndingOfTheChildReachesTheCaller) {
    const ProcessEnding endings[] = {
        {ProcessEnding::Kind::exited, 2},
        {ProcessEnding::Kind::signalled, 9},
        {ProcessEnding::Kind::timedOut, 0},
        {ProcessEnding::Kind::stopped, 0},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(static_cast<int>(ending.kind));
        // The fake starts no process and hands back the given ending, so even `stopped` can be
        // tested without arranging for it.
        testing::FakeProcessRunner fake([&](const ChildProcess&) { return ending; });
        ToolRunner tools(scratch.path(), helpers / "beside", state, {}, helpers / "fallback", fake);
        EXPECT_EQ(tools.toolAt("/bin/true", {"a"}), ending);
        const auto child = fake.children().at(0);
        EXPECT_EQ(child.arguments, std::vector<std::string>{"a"});
        EXPECT_TRUE(child.environment.empty());
        EXPECT_FALSE(child.ownGroup);
        EXPECT_EQ(child.output, scratch / "codec.log");
    }
}

TEST_F(ToolRuns, AFailureOnANearlyFullDiskIsRemembered) {
    nearlyFull = true;
    EXPECT_EQ(runner().toolAt("/bin/sleep", {"5"}, {.until = systemClock().now() + 50ms}).kind,
              ProcessEnding::Kind::timedOut);
    // A run cut off by its deadline says nothing about the disk, so it leaves no mark even while
    // the disk is nearly full. Neither does a successful run. The failing run has to come last,
    // because it sets the mark on the shared state.
    EXPECT_FALSE(state.diskFilled);
    EXPECT_EQ(runner().toolAt("/bin/true", {}), exited(0));
    EXPECT_FALSE(state.diskFilled);
    EXPECT_EQ(runner().toolAt("/bin/false", {}), exited(1));
    EXPECT_TRUE(state.diskFilled);
}

TEST_F(ToolRuns, AProgramThatCannotStartIsWorded) {
    try {
        runner().toolAt(helpers / "beside/missing", {});
        FAIL() << "expected a start failure";
    } catch (const VeltrinError& error) {
        // Only the last part of the path appears in the sentence, not the folder.
        EXPECT_EQ(error.sentence(), "Could not start missing.");
    }
}

TEST_F(ToolRuns, TheHEIFDecoderBesideTheWorkerWinsOverTheEnvironment) {
    testing::writeScript(helpers / "fallback/heif-dec", "exit 0");
    // The variable's value is passed as an argument, so this test need not touch the real
    // environment.
    auto named = (helpers / "fallback/heif-dec").string();
    EXPECT_EQ(runner().referenceHEIFDecoder(named), helpers / "fallback/heif-dec");
    // The decoder is still in the fallback folder here, so the nullopt shows that this lookup does
    // not search there by itself.
    EXPECT_EQ(runner().referenceHEIFDecoder(std::nullopt), std::nullopt);
    testing::writeScript(helpers / "beside/heif-dec", "exit 0");
    EXPECT_EQ(runner().referenceHEIFDecoder(named), helpers / "beside/heif-dec");
}

// A memory ceiling of one byte stops any run of a worker leading its own process group, but not
// one of a worker inside somebody else's group, whose memory is not the worker's to answer for.
// Each case runs in a child process, so that the test's own group is left as it is.
TEST_F(ToolRuns, AMemoryCeilingCountsOnlyInTheWorkersOwnGroup) {
    // The script lasts a second, which gives the runner time to notice that the ceiling is
    // exceeded.
    testing::writeScript(helpers / "beside/sleeper", "sleep 1");
    struct Case {
        const char* name;
        bool leader;
        ProcessEnding expected;
    } cases[] = {
        {"leading its group", true, {ProcessEnding::Kind::stopped, 0}},
        {"inside another group", false, exited(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // This makes the child the leader of a new group. Otherwise it stays in the group it
            // inherited, which it does not lead.
            if (c.leader)
                setpgid(0, 0);
            const auto ending =
                runner().toolAt(helpers / "beside/sleeper", {}, {.residentCeiling = 1});
            // A failed expectation in the child would not reach the parent's test result, so the
            // verdict travels as the exit status. `_exit` also keeps the child from running the
            // fixture's cleanup on folders the parent still needs.
            _exit(ending == c.expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit status means something only after a normal exit, so that is checked first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

}  // namespace
}  // namespace veltrin
