/*
 * Checks HelperRuns against runners that stand in for the child process, so no program is started.
 * The first test lets a fake choose the ending by the first argument, then looks at both sides:
 * what the callbacks got and which children were asked for. The second holds its runs until they
 * are told to stop, which makes the limit on simultaneous runs and the destructor's work visible.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "Eventually.h"
#include "FakeClock.h"
#include "FakeProcessRunner.h"
#include "Veltrin/base/HelperRuns.h"

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using Kind = ProcessEnding::Kind;

// Every run goes through the given runner as a child with no environment, input or messages of
// ours whose output is its answer, killed at the deadline on the given clock; only a run that
// ends with status 0 answers.
TEST(HelperRuns, RunEachHelperThroughTheRunnerAndAnswerOnlyASuccess) {
    const std::map<std::string, ProcessEnding> endings = {
        {"fine", {Kind::exited, 0, "answer"}},
        {"failed", {Kind::exited, 1, "half"}},
        {"late", {Kind::timedOut, 0}},
        {"killed", {Kind::signalled, 9}},
    };
    testing::FakeProcessRunner runner([&](const ChildProcess& child) {
        // A child that cannot start shows up as an exception, not as an ending, and must still
        // reach the callback as no answer.
        if (child.arguments.at(0) == "unstartable")
            throw ProcessError(ProcessError::Kind::cannotStart, 2);
        return endings.at(child.arguments.at(0));
    });
    testing::FakeClock clock;
    clock.advance(5);
    HelperRuns runs("/helpers/VeltrinSizing", 2, 20s, runner, clock);
    QObject receiver;
    std::map<std::string, std::optional<QByteArray>> answers;
    for (const auto* name : {"fine", "failed", "late", "killed", "unstartable"})
        runs.run({name, "more"}, &receiver,
                 [&answers, name](std::optional<QByteArray> output) { answers[name] = output; });
    // This wait comes first because operator[] below would add a missing name as nullopt, and a
    // run that never answered would pass for a failed one.
    ASSERT_TRUE(testing::eventually([&] { return answers.size() == 5; }));
    EXPECT_EQ(answers["fine"], QByteArray("answer"));
    for (const auto* name : {"failed", "late", "killed", "unstartable"})
        EXPECT_EQ(answers[name], std::nullopt) << name;
    const auto children = runner.children();
    ASSERT_EQ(children.size(), 5u);
    for (const auto& child : children) {
        EXPECT_EQ(child.program, "/helpers/VeltrinSizing");
        EXPECT_EQ(child.arguments.at(1), "more");
        EXPECT_TRUE(child.environment.empty());
        EXPECT_TRUE(child.captureOutput);
        EXPECT_EQ(child.errors, "/dev/null");
        EXPECT_EQ(child.deadline, clock.now() + 20s);
    }
}

// Holds every run until it is asked to stop, and counts the runs going at once.
class StoppableRunner final : public ProcessRunner {
  public:
    ProcessEnding run(const ChildProcess&, const StopWhen& stopWhen) override {
        most = std::max(most.load(), ++going);
        // There is no time limit here, so a run that is never asked to stop keeps its thread.
        while (!stopWhen())
            std::this_thread::sleep_for(5ms);
        --going;
        ++stopped;
        return {Kind::stopped, 0};
    }
    std::unique_ptr<RunningChild> start(const ChildProcess&) override { return nullptr; }
    void replaceThisProcess(const std::filesystem::path&,
                            const std::vector<std::string>&) override {}

    std::atomic<int> going = 0;
    std::atomic<int> most = 0;
    std::atomic<int> stopped = 0;
};

TEST(HelperRuns, RunAtMostTheirCountAtOnceAndStopWhenDestroyed) {
    StoppableRunner runner;
    testing::FakeClock clock;
    QObject receiver;
    int answered = 0;
    {
        HelperRuns runs("/helpers/VeltrinThumbnail", 2, 20s, runner, clock);
        for (int i = 0; i < 4; ++i)
            runs.run({}, &receiver, [&](std::optional<QByteArray>) { ++answered; });
        ASSERT_TRUE(testing::eventually([&] { return runner.going.load() == 2; }));
    }
    // These counts are read without waiting, so the destructor must have ended both going runs
    // before it returned. Had a waiting run been started meanwhile, stopped would be 3 or 4.
    EXPECT_EQ(runner.going.load(), 0);
    EXPECT_EQ(runner.stopped.load(), 2);
    EXPECT_EQ(runner.most.load(), 2);
    // Turns the event loop so that an answer still on its way to the receiver would be counted.
    QTest::qWait(50);
    EXPECT_EQ(answered, 0);
}

}  // namespace
}  // namespace veltrin
