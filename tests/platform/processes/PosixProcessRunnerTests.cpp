/*
 * Runs real shell commands through PosixProcessRunner and compares how they end, what they see of
 * their surroundings and where their output goes. Most tests describe a child with `shell`, change
 * a field or two, and call run(), which returns once the child has ended; two use start() instead
 * and watch the RunningChild by polling ended(). Output lands in one file of the fixture's folder
 * unless a test captures it or names another place. The last tests cover the clock that deadlines
 * are measured against and children that cannot be started.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "FakeClock.h"
#include "Polled.h"
#include "TestSupport.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/ProcessTable.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {
namespace {

using Kind = ProcessEnding::Kind;

class ChildProcesses : public ::testing::Test {
  protected:
    // Each child made here writes to the same output file, so a run without `appendOutput`
    // replaces what the run before it left there.
    ChildProcess shell(const std::string& script) const {
        ChildProcess child;
        child.program = "/bin/sh";
        child.arguments = {"-c", script};
        child.output = folder / "output";
        return child;
    }
    std::string output() const { return testing::readFile(folder / "output"); }

    testing::TemporaryFolder folder;
    PosixProcessRunner runner{systemClock()};
};

TEST_F(ChildProcesses, TellAnExitASignalADeadlineKillAndAStopApart) {
    auto late = shell("sleep 5");
    // Already reached when the child starts, so the sleep is cut short at once.
    late.deadline = systemClock().now();
    // A bound on processor time stops work, not waiting.
    auto working = shell("while :; do :; done");
    working.processorSeconds = 0.2;
    auto waiting = shell("sleep 0.5");
    // The sleep lasts longer than 0.2 s by the clock but uses hardly any processor time, so it
    // exits normally, while the busy loop above uses up the same bound.
    waiting.processorSeconds = 0.2;
    struct Case {
        const char* name;
        ChildProcess child;
        // Left empty, nothing can stop the child early. One that returns false has the child
        // watched without ever stopping it, and its ending must be told just the same.
        ProcessRunner::StopWhen stopWhen;
        // The value is the exit status or the signal's number, and 0 when the runner ended the
        // child itself.
        ProcessEnding ending;
    } cases[] = {
        {"exit", shell("exit 3"), {}, {Kind::exited, 3}},
        {"signal", shell("kill -TERM $$"), {}, {Kind::signalled, 15}},
        {"signal while watched",
         shell("kill -KILL $$"),
         [] { return false; },
         {Kind::signalled, 9}},
        {"deadline", late, {}, {Kind::timedOut, 0}},
        {"processor time", working, {}, {Kind::timedOut, 0}},
        {"waiting within its processor time", waiting, {}, {Kind::exited, 0}},
        {"stopped", shell("sleep 5"), [] { return true; }, {Kind::stopped, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runner.run(c.child, c.stopWhen), c.ending);
    }
}

TEST_F(ChildProcesses, SeeOnlyTheirEnvironmentNoInputAndNoDescriptorsOfOurs) {
    ChildProcess env;
    env.program = "/usr/bin/env";
    env.output = folder / "output";
    env.environment = {"ONLY=this"};
    EXPECT_TRUE(runner.run(env).succeeded());
    EXPECT_EQ(output(), "ONLY=this\n");
    // An empty environment is passed on as empty; it does not mean that ours is inherited.
    env.environment.clear();
    EXPECT_TRUE(runner.run(env).succeeded());
    EXPECT_EQ(output(), "");
    // cat returns only because standard input is at its end from the start; with an input left
    // open it would wait and the listing would never run.
    EXPECT_TRUE(runner.run(shell("/bin/cat; /bin/ls /proc/self/fd")).succeeded());
    EXPECT_EQ(output(), "0\n1\n2\n3\n");  // 3 is the listing's own descriptor
}

TEST_F(ChildProcesses, RunInTheirOwnGroupUnlessAskedToStayInOurs) {
    // The fifth field of a process's stat file is its process group. The shell expands $$ before
    // cut starts, so the group read is the shell's.
    auto child = shell("/usr/bin/cut -d' ' -f5 /proc/$$/stat");
    const auto ours = std::to_string(getpgrp()) + "\n";
    EXPECT_TRUE(runner.run(child).succeeded());
    EXPECT_NE(output(), ours);
    child.ownGroup = false;
    EXPECT_TRUE(runner.run(child).succeeded());
    EXPECT_EQ(output(), ours);
}

TEST_F(ChildProcesses, RouteOutputAndMessagesAndAppendWhenAsked) {
    auto child = shell("echo out; echo err >&2");
    EXPECT_TRUE(runner.run(child).succeeded());
    // With no file named for messages, standard error joins standard output.
    EXPECT_EQ(output(), "out\nerr\n");
    child.errors = folder / "errors";
    // The second run adds only "out", since its message now goes to a file of its own:
    // "out\nerr\n" becomes "out\nerr\nout\n".
    child.appendOutput = true;
    EXPECT_TRUE(runner.run(child).succeeded());
    EXPECT_EQ(output(), "out\nerr\nout\n");
    EXPECT_EQ(testing::readFile(folder / "errors"), "err\n");
}

TEST_F(ChildProcesses, KeepTheirOutputInMemoryWhenAskedToCaptureIt) {
    // 100,000 bytes are more than a Linux pipe holds by default (65,536), so the output has to be
    // read while the child runs, or the child would block on its write and never exit.
    auto child = shell("head -c 100000 /dev/zero | tr '\\0' x; echo err >&2; exit 2");
    child.captureOutput = true;
    child.errors = folder / "errors";
    const auto ending = runner.run(child);
    EXPECT_EQ(ending.kind, Kind::exited);
    EXPECT_EQ(ending.value, 2);
    EXPECT_EQ(ending.output, std::string(100'000, 'x'));
    // Capturing overrides the output path that `shell` has set, so that file is not even created.
    EXPECT_FALSE(std::filesystem::exists(folder / "output"));
    EXPECT_EQ(testing::readFile(folder / "errors"), "err\n");
}

// Captured output is read no further than its bound: a child that says more is stopped, however
// much more it would say, and only the bound's bytes are kept.
TEST_F(ChildProcesses, KeepNoMoreOfTheirOutputThanItsBoundAndStopOneThatSaysMore) {
    struct Case {
        const char* name;
        const char* script;
        // With a bound of 5, five bytes are an ordinary exit, and a sixth turns the ending into
        // tooMuchOutput even if the child would have exited with 0. The first five bytes are kept
        // in both cases.
        ProcessEnding ending;
    } cases[] = {
        {"saying all it may", "printf 12345", {Kind::exited, 0, "12345"}},
        {"saying one byte more and ending", "printf 123456", {Kind::tooMuchOutput, 0, "12345"}},
        {"saying more without end",
         "while :; do echo 1234567890; done",
         {Kind::tooMuchOutput, 0, "12345"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = shell(c.script);
        child.captureOutput = true;
        child.mostOutput = 5;
        // Only a reader without a bound gets here: the shell's loop has said far more by then.
        child.processorSeconds = 2;
        EXPECT_EQ(runner.run(child), c.ending);
    }
}

// A child that ends with its starter is started as any other: its environment, its descriptors,
// its group and where its output goes are the same.
TEST_F(ChildProcesses, StartAsAnyOtherWhenTheyEndWithTheirStarter) {
    auto environment = shell("/usr/bin/env");
    // Run directly and not through the shell, which may add variables of its own, such as PWD, to
    // what env prints.
    environment.program = "/usr/bin/env";
    environment.arguments = {};
    environment.environment = {"ONLY=this"};
    auto ours = shell("/usr/bin/cut -d' ' -f5 /proc/$$/stat");
    ours.ownGroup = false;
    auto errors = shell("echo out; echo err >&2");
    errors.errors = folder / "errors";
    auto captured = shell("echo out; echo err >&2");
    captured.captureOutput = true;
    // The case with a group of its own compares the group to the shell's own process id: they are
    // equal only when the shell leads its group.
    struct Case {
        const char* name;
        ChildProcess child;
        std::string output;
    } cases[] = {
        {"its environment alone", environment, "ONLY=this\n"},
        // 3 is the listing's own descriptor.
        {"no input and no descriptor of ours", shell("/bin/cat; /bin/ls /proc/self/fd"),
         "0\n1\n2\n3\n"},
        {"a group of its own",
         shell("[ $(/usr/bin/cut -d' ' -f5 /proc/$$/stat) = $$ ] && echo own"), "own\n"},
        {"our group", ours, std::to_string(getpgrp()) + "\n"},
        {"messages where they were said to go", errors, "out\n"},
        {"output captured, messages with it", captured, "out\nerr\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.child.endsWithStarter = true;
        // Removes the file of the case before, so that a child that wrote nothing cannot pass on
        // old output.
        std::filesystem::remove(folder / "output");
        const auto ending = runner.run(c.child);
        EXPECT_TRUE(ending.succeeded());
        EXPECT_EQ(c.child.captureOutput ? ending.output : output(), c.output);
    }
    // Only one of the cases names this file, so its content is that child's message alone.
    EXPECT_EQ(testing::readFile(folder / "errors"), "err\n");
}

// The kernel kills a child that ends with its starter as soon as the thread that started it
// ends, even one stopped from its first instruction, which could never ask for that itself.
TEST_F(ChildProcesses, OneThatEndsWithItsStarterEndsWithItsThreadEvenStopped) {
    auto child = shell("kill -STOP $$");
    child.endsWithStarter = true;
    // Declared outside the thread so that the child can still be watched after the thread that
    // started it has ended.
    std::unique_ptr<RunningChild> started;
    std::thread([&] {
        started = runner.start(child);
        // Ends only once the child is stopped, so that the child is stopped when it ends.
        EXPECT_TRUE(testing::polled([&] {
            const auto status = ProcessTable::status(started->id());
            return status && status->state == 'T';
        }));
    }).join();
    // join() has returned, so the starting thread is gone although the process lives on. SIGKILL
    // ends even a stopped process, without its having to be continued.
    EXPECT_TRUE(testing::polled([&] { return started->ended().has_value(); }));
    EXPECT_EQ(started->ended(), (ProcessEnding{Kind::signalled, SIGKILL}));
}

// A started child is its starter's to watch and stop; a kill reaches its whole group.
TEST_F(ChildProcesses, AStartedChildEndsWhenItsStarterSignalsIt) {
    // The shell ignores SIGTERM, and its sleep inherits that. The sleep's id is written under
    // another name and then moved into place, so once `inner` exists it is complete.
    const auto inner = folder / "inner";
    auto started =
        runner.start(shell("trap '' TERM; sleep 30 & echo $! > '" + inner.string() + ".new'; mv '" +
                           inner.string() + ".new' '" + inner.string() + "'; wait"));
    EXPECT_EQ(started->ended(), std::nullopt);
    const auto soon = [](const std::function<bool()>& done) { return testing::polled(done); };
    ASSERT_TRUE(soon([&] { return std::filesystem::exists(inner); }));
    // The id still carries echo's newline, which is cut off below before the path is used.
    const auto grandchild = "/proc/" + testing::readFile(inner).substr(0, 20);
    started->signal(RunningChild::Signal::terminate);
    // Gives SIGTERM time to take effect; checking at once could find the child running merely
    // because the signal had not arrived yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(started->ended(), std::nullopt) << "it ignores SIGTERM";
    started->signal(RunningChild::Signal::kill);
    ASSERT_TRUE(soon([&] { return started->ended().has_value(); }));
    EXPECT_EQ(started->ended(), (ProcessEnding{Kind::signalled, 9}));
    std::string stat;
    // The third word of the stat file is the process's state. The string stays empty when the file
    // is gone, and Z marks a process that is dead but not yet reaped; that is not up to this test,
    // as the sleep is not its direct child.
    EXPECT_TRUE(soon([&] {
        stat.clear();
        std::ifstream(grandchild.substr(0, grandchild.find('\n')) + "/stat") >> stat >> stat >>
            stat;
        return stat.empty() || stat == "Z";
    })) << stat;
}

TEST_F(ChildProcesses, ADeadlineIsReadFromTheRunnersClock) {
    // This clock moves only when told to, so a deadline one second ahead stays ahead, while one
    // equal to its present time has been reached.
    testing::FakeClock clock;
    PosixProcessRunner onFakeTime(clock);
    auto child = shell("exit 0");
    child.deadline = clock.now() + Clock::seconds(1);
    EXPECT_EQ(onFakeTime.run(child), (ProcessEnding{Kind::exited, 0}));
    child = shell("sleep 5");
    child.deadline = clock.now();
    EXPECT_EQ(onFakeTime.run(child), (ProcessEnding{Kind::timedOut, 0}));
}

// However it is started, a child whose program or output cannot be opened is not started.
TEST_F(ChildProcesses, AProgramThatCannotStartIsAStartFailure) {
    ChildProcess missing;
    missing.program = folder / "missing";
    // The shell itself exists here; it is the output's folder that does not, so opening the output
    // fails with the same ENOENT as the missing program.
    auto nowhere = shell("exit 0");
    nowhere.output = folder / "missing" / "output";
    for (const bool endsWithStarter : {false, true}) {
        // Each child is a fresh copy, so the flag set below does not carry over to the next round.
        for (auto child : {missing, nowhere}) {
            SCOPED_TRACE(child.program.string() + (endsWithStarter ? ", ending with us" : ""));
            child.endsWithStarter = endsWithStarter;
            try {
                runner.run(child);
                ADD_FAILURE() << "expected a start failure";
            } catch (const ProcessError& error) {
                EXPECT_EQ(error.kind(), ProcessError::Kind::cannotStart);
                EXPECT_EQ(error.code(), ENOENT);
            }
        }
    }
}

}  // namespace
}  // namespace veltrin
