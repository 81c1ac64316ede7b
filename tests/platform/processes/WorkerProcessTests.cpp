/*
 * Has WorkerProcess supervise scripts that play the worker and checks how a run ends: by itself,
 * at a limit of time, memory or scratch space, by cancellation, or by failing to launch. The
 * fixture's scratch folder holds the script, the log and whatever the worker writes, and also
 * counts towards the scratch limit. A worker that ends by itself gives a ProcessEnding, whatever
 * its status; a limit shows as a VeltrinError with its sentence, and a cancellation as a
 * CancellationError. The last tests check the measures of memory and file size on their own.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "FakeClock.h"
#include "Polled.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/processes/WorkerProcess.h"
#include "VeltrinPlatform/system/SystemMeasures.h"

namespace veltrin {
namespace {

using namespace std::chrono_literals;

// Plays the worker: a script given the request and result paths, in a private scratch folder.
class SupervisedRun : public ::testing::Test {
  protected:
    // The script is always worker.sh, so making a second worker overwrites the first, which must
    // have ended by then.
    std::filesystem::path worker(const std::string& body) {
        auto path = scratch / "worker.sh";
        testing::writeScript(path, body);
        return path;
    }

    // The worker gets the request path as $1 and the result path as $2. Neither file is created
    // here, and the scripts use the paths mostly to find the scratch folder.
    ProcessEnding run(const std::filesystem::path& executable, const WorkLimits& limits,
                      std::optional<double> timeout = std::nullopt) {
        return supervisor.run(executable, scratch / "request.json", scratch / "result.json",
                              scratch / "worker.log", limits, timeout);
    }

    // The sentence `run` throws, or "" when it returned.
    std::string stopSentence(const std::filesystem::path& executable, const WorkLimits& limits) {
        try {
            run(executable, limits);
        } catch (const VeltrinError& error) {
            return error.sentence();
        }
        return "";
    }

    // A killed orphan may linger as a zombie until it is reaped; it holds no memory.
    static bool groupIsGone(pid_t group) {
        // Polled because the processes of a killed group may take a moment to disappear.
        return testing::polled([&] { return groupResidentBytes(group) == 0; });
    }

    testing::TemporaryFolder scratch;
    WorkerProcess supervisor;
};

TEST_F(SupervisedRun, ReturnsHowTheWorkerEndedAndWritesTheLog) {
    EXPECT_EQ(run(worker("echo \"$1 $2\"; echo oops >&2; exit 3"), WorkLimits::standard()),
              (ProcessEnding{ProcessEnding::Kind::exited, 3}));
    auto log = testing::readFile(scratch / "worker.log");
    EXPECT_NE(log.find("request.json"), std::string::npos);
    EXPECT_NE(log.find("oops"), std::string::npos);
    // Exactly owner read and write: the mask drops the other mode bits, and any right for group or
    // others would fail the comparison.
    EXPECT_EQ(
        std::filesystem::status(scratch / "worker.log").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The worker learns its lane's share of the cores from its environment; without a share it
// sees the application's own environment.
TEST_F(SupervisedRun, AWorkerGivenCoresSeesThemInItsEnvironment) {
    // Prints "unset" when the variable is missing or empty, so the log tells a missing share from
    // a given one.
    auto executable = worker("echo \"cores=${VELTRIN_CORES:-unset}\"");
    EXPECT_TRUE(supervisor
                    .run(executable, scratch / "request.json", scratch / "result.json",
                         scratch / "worker.log", WorkLimits::standard(), std::nullopt, 3)
                    .succeeded());
    EXPECT_EQ(testing::readFile(scratch / "worker.log"), "cores=3\n");
    WorkerProcess unshared;
    EXPECT_TRUE(unshared
                    .run(executable, scratch / "request.json", scratch / "result.json",
                         scratch / "worker.log", WorkLimits::standard())
                    .succeeded());
    // The expected line follows the tests' own environment, so the check also holds where the
    // variable is already set.
    const char* inherited = std::getenv("VELTRIN_CORES");
    EXPECT_EQ(testing::readFile(scratch / "worker.log"),
              std::string("cores=") + (inherited ? inherited : "unset") + "\n");
}

TEST_F(SupervisedRun, StopsAWorkerIgnoringSIGTERMAtItsDeadlineWithItsWholeGroup) {
    // The ignored SIGTERM is inherited by both sleeps, so nothing in the group yields to it. The
    // worker leads its own group, which makes the $$ it writes down the group's id as well.
    auto executable = worker(
        "trap '' TERM\n"
        "echo $$ > \"$(dirname \"$1\")/group\"\n"
        "sleep 30 & sleep 30 & wait");
    auto limits = WorkLimits::standard();
    limits.deadline = 1;
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(stopSentence(executable, limits), limits.timeSentence);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // Killed after the grace that follows the deadline, not left to its half-minute sleeps
    // (however late a busy machine lets the supervisor look).
    EXPECT_GT(seconds, 1.4);
    EXPECT_LT(seconds, 20);
    pid_t group = std::stoi(testing::readFile(scratch / "group"));
    EXPECT_TRUE(groupIsGone(group));
    // 0 means that no run is under way; the group must not be remembered after the run has ended
    // with an exception.
    EXPECT_EQ(supervisor.currentGroup(), 0);
}

TEST_F(SupervisedRun, StopsAtTheMemoryLimit) {
    auto limits = WorkLimits::standard();
    limits.memoryBytes = 50'000'000;
    // exec puts Python in the shell's place. It holds 200 MB against a limit of 50 MB, and its
    // sleep keeps the memory in use until the supervisor measures it.
    auto executable =
        worker("exec python3 -c 'import time; b = bytearray(200_000_000); time.sleep(30)'");
    EXPECT_EQ(stopSentence(executable, limits), Refusals::memoryLimit);
}

TEST_F(SupervisedRun, StopsAtTheScratchLimitCountingOnlyEntriesDirectlyInside) {
    auto limits = WorkLimits::standard();
    limits.scratchBytes = 1'000'000;
    // Three times the limit, but one folder down, so it does not count. The short sleep keeps the
    // worker alive long enough to be measured before it ends normally.
    auto nested = worker(
        "mkdir \"$(dirname \"$1\")/sub\"\n"
        "head -c 3000000 /dev/zero > \"$(dirname \"$1\")/sub/big\"; sleep 0.6");
    EXPECT_EQ(stopSentence(nested, limits), "");
    // The same amount directly inside the scratch folder passes the limit, and the worker is
    // stopped long before its sleep is over.
    auto direct = worker("head -c 3000000 /dev/zero > \"$(dirname \"$1\")/big\"; sleep 30");
    EXPECT_EQ(stopSentence(direct, limits), Refusals::storageLimit);
}

TEST_F(SupervisedRun, MemoryWinsOverScratchInTheSameSample) {
    auto limits = WorkLimits::standard();
    // Both limits are passed from the first measurement on: any running process holds more than
    // one byte, and the filler written below has 18.
    limits.memoryBytes = 1;
    limits.scratchBytes = 1;
    testing::writeFile(scratch / "filler", "more than one byte");
    EXPECT_EQ(stopSentence(worker("sleep 30"), limits), Refusals::memoryLimit);
}

TEST_F(SupervisedRun, CancelledBeforehandStartsNothing) {
    // Cancelling lasts: the later run and prepare() both throw. The worker would create the result
    // file, so its absence shows that it was never started.
    supervisor.cancel();
    EXPECT_THROW(run(worker("touch \"$2\""), WorkLimits::standard()), CancellationError);
    EXPECT_FALSE(std::filesystem::exists(scratch / "result.json"));
    EXPECT_THROW(supervisor.prepare([] {}), CancellationError);
}

TEST_F(SupervisedRun, CancellationFromAnotherThreadStopsTheRun) {
    auto executable = worker("sleep 30");
    // The delay lets the worker start first, so that the cancellation meets a run in progress on
    // the main thread.
    std::thread canceller([this] {
        std::this_thread::sleep_for(200ms);
        supervisor.stopAndWait();
    });
    EXPECT_THROW(run(executable, WorkLimits::standard()), CancellationError);
    // The thread must be joined before it is destroyed, or the program would be terminated.
    canceller.join();
    EXPECT_EQ(supervisor.currentGroup(), 0);
}

TEST_F(SupervisedRun, ALaunchFailureIsWorded) {
    try {
        run(scratch / "missing-worker", WorkLimits::standard());
        FAIL() << "expected a launch failure";
    } catch (const VeltrinError& error) {
        // The system's own text for the error, here that of ENOENT, follows the fixed opening
        // words.
        EXPECT_EQ(error.sentence(), "Worker launch failed: No such file or directory");
    }
}

TEST(SupervisedRunClock, TheDeadlineIsReadFromTheSupervisorsClock) {
    testing::TemporaryFolder scratch;
    testing::writeScript(scratch / "worker.sh", "sleep 30");
    testing::FakeClock clock;
    WorkerProcess supervisor(clock);
    const auto limits = WorkLimits::standard();
    // The worker sleeps for 30 real seconds, but after 200 ms the fake clock jumps one second past
    // the deadline, so the run must end by that clock's time. The thread uses `clock` and `limits`
    // by reference and is joined before they go out of scope.
    std::thread later([&] {
        std::this_thread::sleep_for(200ms);
        clock.advance(limits.deadline + 1);
    });
    try {
        supervisor.run(scratch / "worker.sh", scratch / "request.json", scratch / "result.json",
                       scratch / "worker.log", limits);
        ADD_FAILURE() << "the run outlived its deadline";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), limits.timeSentence);
    }
    later.join();
}

TEST(StopAndWait, OnAnIdleSupervisorOnlyMarksItCancelled) {
    WorkerProcess supervisor;
    // With no run to wait for, this returns at once, but the mark stays.
    supervisor.stopAndWait();
    EXPECT_TRUE(supervisor.isCancelled());
}

TEST(SystemMeasures, EmptyGroupHoldsNoMemoryAndOwnGroupHoldsSome) {
    // Far above the highest process id Linux can give out (4,194,304), so no such group can exist.
    EXPECT_EQ(groupResidentBytes(999'999'999), 0u);
    EXPECT_GT(groupResidentBytes(getpgrp()), 0u);
}

TEST(SystemMeasures, FileSizeOfFolderIsZeroAndOfMissingFileThrows) {
    testing::TemporaryFolder folder;
    testing::writeFile(folder / "five", "12345");
    EXPECT_EQ(fileSize(folder / "five"), 5);
    // A folder has a size of its own on most file systems, but it is reported as 0 here, whereas a
    // missing path is an error and not a size of 0.
    EXPECT_EQ(fileSize(folder.path()), 0);
    EXPECT_THROW(fileSize(folder / "missing"), SystemError);
}

}  // namespace
}  // namespace veltrin
