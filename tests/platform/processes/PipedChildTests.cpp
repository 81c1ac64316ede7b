/*
 * Runs real programs and shell scripts through PipedChild and checks what they are given, what
 * comes back from them and how they end. ScriptChild supplies the script, a temporary folder and a
 * callback that collects the lines of standard error. The tests look at those lines or at output
 * files only after wait() has returned. The later tests cover children killed by a signal, dropped
 * without a wait, or outlived by a process of their own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VeltrinPlatform/processes/PipedChild.h"

namespace veltrin {
namespace {

// A shell script child whose standard-error lines are collected.
struct ScriptChild {
    // Held by the callback while it appends to `lines`; the tests read `lines` without it, once
    // the child has been waited for.
    std::mutex lock;
    std::vector<std::string> lines;
    testing::TemporaryFolder folder;

    // Every call writes the same child.sh, so an earlier script must have ended before the next is
    // made. The file needs its execute permission because it is started directly, through its #!
    // line.
    ChildProcess script(const std::string& body) {
        auto path = folder / "child.sh";
        testing::writeFile(path, "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        ChildProcess child;
        child.program = path;
        return child;
    }
    // The callback keeps a pointer to this object, which must therefore be declared before the
    // PipedChild that uses it, so as to be destroyed after it.
    PipedChild::OnLine collect() {
        return [this](std::string_view line) {
            std::lock_guard hold(lock);
            lines.emplace_back(line);
        };
    }
};

TEST(PipedChild, TheChildGetsOnlyItsPipesAndNoEnvironment) {
    ScriptChild run;
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {"/usr/bin/env", {}, ""},
        // The fourth descriptor is the folder listing itself.
        {"/bin/ls", {"/proc/self/fd"}, "0\n1\n2\n3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ChildProcess process;
        process.program = c.program;
        process.arguments = c.arguments;
        process.output = run.folder / "out";
        PipedChild child(process, run.collect());
        EXPECT_EQ(child.wait().status, 0);
        EXPECT_EQ(testing::readFile(run.folder / "out"), c.output);
    }
}

TEST(PipedChild, FeedsStandardInputAndCutsStandardErrorIntoLines) {
    ScriptChild run;
    // A carriage return ends a line as a newline does, and "split" is held until the second printf
    // completes it to "split line".
    PipedChild child(run.script("read word\n"
                                "printf 'got %s\\rsplit' \"$word\" >&2\n"
                                "printf ' line\\n' >&2\n"
                                "exit 3\n"),
                     run.collect());
    ASSERT_EQ(write(child.input(), "hello\n", 6), 6);
    child.closeInput();
    auto ending = child.wait();
    EXPECT_EQ(ending.status, 3);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"got hello", "split line"}));
}

TEST(PipedChild, TellsASignalFromAnExitAndKillsAChildNobodyWaitedFor) {
    ScriptChild run;
    PipedChild segfaulting(run.script("kill -SEGV $$\n"), run.collect());
    // A death by signal is reported as a shell does it, as 128 plus the signal's number: 139 for
    // signal 11.
    EXPECT_EQ(segfaulting.wait().status, 128 + SIGSEGV);

    auto pidFile = run.folder / "pid";
    // The exec keeps the shell's process id, so the id in the file is that of the sleep itself.
    auto sleeper = run.script("echo $$ > " + pidFile.string() + "\nexec /bin/sleep 600\n");
    pid_t pid = 0;
    {
        PipedChild child(sleeper, run.collect());
        // The redirection creates the file before echo fills it, so its existence alone does not
        // mean that the id can be read.
        while (!std::filesystem::exists(pidFile) || testing::readFile(pidFile).empty())
            usleep(10'000);
        pid = std::stoi(testing::readFile(pidFile));
    }
    // Signal 0 is not delivered and only tests whether the process exists. A zombie would still
    // count as existing, so leaving the scope must both kill the child and reap it.
    EXPECT_NE(kill(pid, 0), 0);
}

TEST(PipedChild, AGrandchildHoldingStandardErrorDoesNotHoldTheWait) {
    ScriptChild run;
    auto pidFile = run.folder / "pid";
    // The background sleep inherits standard error, so that pipe does not reach its end when the
    // shell exits.
    PipedChild child(run.script("/bin/sleep 30 &\necho $! > " + pidFile.string() + "\nexit 0\n"),
                     run.collect());
    EXPECT_EQ(child.wait().status, 0);  // after the 5 s grace, not 30 s
    // The sleep was left running by the wait, so the test ends it itself.
    kill(std::stoi(testing::readFile(pidFile)), SIGKILL);
}

}  // namespace
}  // namespace veltrin
