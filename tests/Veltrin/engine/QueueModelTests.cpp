#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "FakeClock.h"
#include "FakeProcessRunner.h"
#include "TestSupport.h"
#include "Veltrin/engine/QueueModel.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinCore/queue/ScratchSweep.h"
#include "VeltrinCore/queue/WorkEstimate.h"
#include "VeltrinCore/queue/rows/PreviewChoices.h"
#include "VeltrinCore/queue/rows/RowPresentation.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/processes/WorkerProcess.h"
#include "VeltrinPlatform/system/ProcessTable.h"
#include "VeltrinPlatform/system/RandomUUID.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// How long a stopped alternative may take to leave the queue and its worker group, far below
// the 30 seconds its worker would otherwise sleep, and roomy enough for a loaded machine.
constexpr double stopBound = 10;

// The processes of a group that still run (zombies waiting for their reaper do not).
int liveMembers(pid_t group) {
    int count = 0;
    for (const pid_t pid : ProcessTable::processIDs()) {
        const auto status = ProcessTable::status(pid);
        count += status && status->group == group && status->state != 'Z' ? 1 : 0;
    }
    return count;
}

// Running children of this process whose program is `program` (not the children a worker is
// starting, which run its program until they replace it).
int childrenRunning(const fs::path& program) {
    int count = 0;
    for (const pid_t pid : ProcessTable::processIDs()) {
        const auto status = ProcessTable::status(pid);
        count += status && status->parent == getpid() && status->state != 'Z' &&
                         ProcessTable::executable(pid) == program
                     ? 1
                     : 0;
    }
    return count;
}

// Workers started through a fake runner: each writes a ready answer for an original of 1000
// bytes (a 10-byte "result.png") at once, then runs until its test ends it through its control,
// or a signal does when they heed signals. The runner's plain runs (the sizing helper) fail.
class HeldWorkers {
  public:
    using Control = testing::FakeRunningChild::Control;

    std::size_t count() const {
        std::lock_guard guard(lock_);
        return controls_.size();
    }
    std::shared_ptr<Control> at(std::size_t index) const {
        std::lock_guard guard(lock_);
        return controls_.at(index);
    }

    bool heedsSignals = true;
    std::function<void(RunningChild::Signal)> onSignal = [](RunningChild::Signal) {};
    testing::FakeProcessRunner runner{[](const ChildProcess&) {
                                          return ProcessEnding{ProcessEnding::Kind::exited, 1};
                                      },
                                      [this](const ChildProcess& child) { return start(child); }};

  private:
    std::unique_ptr<RunningChild> start(const ChildProcess& child) {
        const fs::path result = child.arguments.at(1);
        testing::writeFile(result.parent_path() / "result.png", std::string(10, '\0'));
        testing::writeFile(result, R"({"version":1,"outcome":"ready","message":"Smaller.",)"
                                   R"("originalBytes":1000,"resultBytes":10,)"
                                   R"("artifact":"result.png"})");
        auto control = std::make_shared<Control>();
        control->heedsSignals = heedsSignals;
        control->onSignal = onSignal;
        std::lock_guard guard(lock_);
        controls_.push_back(control);
        return std::make_unique<testing::FakeRunningChild>(control);
    }

    mutable std::mutex lock_;
    std::vector<std::shared_ptr<Control>> controls_;
};

class QueueTest : public ::testing::Test {
  protected:
    QueueTest() { fs::create_directories(folder / "tmp"); }
    ~QueueTest() override {
        if (engine)
            engine->shutdown();
    }

    // With `processors`, the lanes share that many and each worker is told its share.
    QueueModel& make(const fs::path& worker, int lanes = 2,
                     ScratchBudget budget = ScratchBudget::standard(),
                     std::optional<int> processors = std::nullopt) {
        if (engine)
            engine->shutdown();
        QueueSetup setup;
        setup.budget = budget;
        setup.temporaryFolder = folder / "tmp";
        setup.worker = worker;
        // Every PDF counts as large, so a PDF runs alone.
        setup.rules = ParallelRules::make(2, 1, 2'000'000'000);
        setup.laneCount = lanes;
        setup.processors = processors;
        setup.sweepsOldRoots = false;
        setup.clock = clock;
        setup.runner = runner;
        setup.sizingHelper = sizingHelper;
        // The test's folders lie in the temporary folder, which counts as one the system
        // empties; here only the folders a test names are read-only or temporary.
        setup.saving.isWritable = [this](const fs::path& folder) {
            return !readOnly.contains(folder) && SaveEffects::standard().isWritable(folder);
        };
        setup.saving.isTemporary = [this](const fs::path& folder) {
            return temporary.contains(folder);
        };
        engine.reset();
        engine = std::make_unique<QueueModel>(setup);
        engine->reveal = [this](const fs::path& file, std::function<void(bool)> answered) {
            revealed.push_back(file);
            if (holdsReveal)
                heldReveal = std::move(answered);
            else
                answered(!revealFails);
        };
        engine->chooseFolder = [this](const SaveFolderRequest& request) {
            asked.push_back(request);
            return answer;
        };
        return *engine;
    }

    // An engine whose workers are `held`, on the fake clock.
    QueueModel& makeHeld() {
        clock = &fakeClock;
        runner = &held.runner;
        return make(folder / "held-worker");
    }

    static fs::path realWorker() {
        return fs::path(VELTRIN_TEST_ROOT) / "Helpers" / "VeltrinWorker";
    }

    // A worker script: `body` runs with $dir the scratch folder and $2 the result path.
    fs::path fakeWorker(const std::string& body) {
        const auto worker = folder / "fake-worker";
        testing::writeScript(worker, "dir=$(dirname \"$2\")\necho $$ >> '" +
                                         (folder / "pids").string() + "'\n" + body);
        return worker;
    }
    // Answers ready with a 10-byte "result.png" (or "result.webp" when the request asks for
    // WebP, after `webpBody`) for an original of `original` bytes, after `body` in every run.
    fs::path readyWorker(std::int64_t original = 1000, const std::string& webpBody = "",
                         const std::string& body = "") {
        return fakeWorker(body + readyBody(original, webpBody));
    }
    static std::string readyBody(std::int64_t original = 1000, const std::string& webpBody = "") {
        const auto ready = [&](const std::string& artifact, const std::string& more) {
            return "head -c 10 /dev/zero > \"$dir/" + artifact +
                   "\"\nprintf '{\"version\":1,\"outcome\":\"ready\",\"message\":\"Smaller.\","
                   "\"originalBytes\":" +
                   std::to_string(original) + ",\"resultBytes\":10,\"artifact\":\"" + artifact +
                   "\"" + more + "}' > \"$2\"\n";
        };
        return "if grep -q '\"webp\"' \"$1\"; then\n" + webpBody + ready("result.webp", "") +
               "else\n" + ready("result.png", ",\"pngRoute\":\"palette\"") + "fi\n";
    }
    // Answers with the result `json` after writing `artifact` (10 bytes) into the scratch folder.
    fs::path answeringWorker(const std::string& json, const std::string& artifact = "",
                             int status = 0) {
        std::string body;
        if (!artifact.empty())
            body += "head -c 10 /dev/zero > \"$dir/" + artifact + "\"\n";
        return fakeWorker(body + "printf '%s' '" + json + "' > \"$2\"\nexit " +
                          std::to_string(status) + "\n");
    }
    // Adds "a.png", waits for its copy and starts its WebP copy, whose worker keeps running.
    UUID finishedWithAlternativeRunning() {
        engine->add({original("a.png")});
        EXPECT_TRUE(waitUntil([&] { return settled(); }));
        const auto id = job(0).id;
        engine->requestAlternative(id, Alternative::webp);
        EXPECT_TRUE(waitUntil([&] { return workerPids().size() == 2; }));
        return id;
    }
    std::vector<pid_t> workerPids() {
        std::vector<pid_t> pids;
        std::ifstream file(folder / "pids");
        for (pid_t pid = 0; file >> pid;)
            pids.push_back(pid);
        return pids;
    }

    fs::path original(const std::string& name, std::int64_t bytes = 1000) {
        const auto path = folder / name;
        fs::create_directories(path.parent_path());
        testing::writeFile(path, std::string(static_cast<std::size_t>(bytes), 's'));
        return path;
    }

    // Runs the event loop until `done` holds or `seconds` pass (only a condition that never
    // holds reaches the default, even on a loaded machine); whether it holds.
    bool waitUntil(const std::function<bool()>& done, double seconds = 120) {
        const auto giveUp = SteadyClock::now() + std::chrono::duration<double>(seconds);
        while (!done() && SteadyClock::now() < giveUp) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // Waits until what lies at each added file's path is known: its job has started, or gone.
    bool arrived() {
        return waitUntil([&] {
            return std::none_of(engine->jobs().begin(), engine->jobs().end(),
                                [](const Job& job) { return job.arriving; });
        });
    }
    bool settled() {
        return engine->runningItems().empty() &&
               std::none_of(engine->jobs().begin(), engine->jobs().end(),
                            [](const Job& job) { return job.hasWorkInFlight(); });
    }
    const Job& job(std::size_t index) { return engine->jobs().at(index); }

    testing::TemporaryFolder folder;
    testing::FakeClock fakeClock;
    HeldWorkers held;
    // The engine's; a test may set &fakeClock and &held.runner.
    const Clock* clock = &systemClock();
    ProcessRunner* runner = &PosixProcessRunner::shared();
    std::unique_ptr<QueueModel> engine;
    std::set<fs::path> readOnly;
    std::set<fs::path> temporary;
    std::vector<fs::path> revealed;
    bool revealFails = false;
    bool holdsReveal = false;              // the desktop takes its time to answer
    std::function<void(bool)> heldReveal;  // its answer, once it comes
    std::vector<SaveFolderRequest> asked;
    std::optional<fs::path> answer;
    fs::path sizingHelper;  // none: added files are not measured
};

TEST_F(QueueTest, RealWorkersRunInTwoLanesAVideoAndAPDFRunAloneAndSaveAllNeverReplaces) {
    std::vector<fs::path> files;
    for (const auto* name : {"a.png", "b.png", "c.png"}) {
        files.push_back(folder / "photos" / name);
        fs::create_directories(files.back().parent_path());
        testing::writeFile(files.back(), testing::bandedPNG(96, 64));
    }
    files.push_back(testing::makeClip(
        folder / "photos" / "d.mp4", testing::testPicture("320x240", 25, 1), testing::bt709H264()));
    files.push_back(folder / "photos" / "e.pdf");
    ASSERT_TRUE(testing::runQuietly({"img2pdf", files[0].string(), "-o", files[4].string()}));
    testing::writeFile(folder / "photos" / "b-veltrin.png", "keep");

    auto& queue = make(realWorker());
    int most = 0;
    bool aloneShared = false;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const int running = childrenRunning(fs::canonical(realWorker()));
        most = std::max(most, running);
        const auto items = queue.runningItems();
        const bool aloneRuns = std::any_of(items.begin(), items.end(), [&](const WorkItem& item) {
            return item.jobID == queue.jobs().at(3).id || item.jobID == queue.jobs().at(4).id;
        });
        aloneShared = aloneShared || (aloneRuns && (items.size() > 1 || running > 1));
    });
    queue.add(files);
    sampler.start(100);
    ASSERT_EQ(queue.jobs().size(), 5u);
    ASSERT_TRUE(arrived());
    EXPECT_EQ(queue.runningItems().size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 180));
    sampler.stop();
    EXPECT_LE(most, 2);
    EXPECT_GE(most, 1);
    EXPECT_FALSE(aloneShared);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(job(i).state, JobState::ready) << job(i).detail;
        EXPECT_TRUE(job(i).balancedSeconds.has_value());
        EXPECT_FALSE(job(i).progress.has_value());
        EXPECT_TRUE(fs::exists(*job(i).scratch));
    }
    for (int i = 3; i < 5; ++i)
        EXPECT_FALSE(isUnfinishedWork(job(i).state)) << i;
    EXPECT_EQ(queue.quitProtection().pendingJobs, 0);

    queue.saveAll();
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(queue.alert().has_value());
    EXPECT_EQ(testing::readFile(folder / "photos" / "b-veltrin.png"), "keep");
    const fs::path saved[] = {folder / "photos" / "a-veltrin.png",
                              folder / "photos" / "b-veltrin-1.png",
                              folder / "photos" / "c-veltrin.png"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(job(i).state, JobState::saved);
        EXPECT_EQ(job(i).saved, saved[i]);
        EXPECT_EQ(job(i).detail, saved[i].string());
        EXPECT_EQ(job(i).savedBytes, static_cast<std::int64_t>(fs::file_size(saved[i])));
        EXPECT_FALSE(job(i).scratch.has_value());
        EXPECT_FALSE(fs::exists(ScratchLayout::directory(queue.root(), WorkItem::job(job(i).id))));
    }
    EXPECT_FALSE(queue.save(job(0).id));
    EXPECT_EQ(revealed, std::vector<fs::path>{saved[0]});
}

// Each worker's start as its input's name, the cores it was told and how many ran with it.
struct LaneStart {
    std::string name;
    std::string cores;
    int running;
};

std::vector<LaneStart> laneStarts(const fs::path& log) {
    std::vector<LaneStart> starts;
    std::map<std::string, std::size_t> active;
    std::ifstream file(log);
    for (std::string sign, name, cores; file >> sign >> name >> cores;) {
        if (sign == "-") {
            active.erase(name);
            continue;
        }
        active[name] = starts.size();
        starts.push_back({name, cores, 0});
        for (const auto& [running, index] : active)
            starts[index].running =
                std::max(starts[index].running, static_cast<int>(active.size()));
    }
    return starts;
}

TEST_F(QueueTest, OnTwoProcessorsAHeavyPhotoGetsBothAloneAndLightOnesShareThem) {
    const auto heavy = [&](const std::string& name) {
        const auto file = folder / "photos" / name;
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(
            testing::runQuietly({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "color=c=teal:s=4000x3000", "-frames:v", "1", file.string()}));
        return file;
    };
    const auto light = [&](const std::string& name) {
        const auto file = folder / "photos" / name;
        testing::writeFile(file, testing::bandedPNG(96, 64));
        return file;
    };
    const std::vector<fs::path> files{heavy("h1.jpg"), heavy("h2.jpg"), light("l1.png"),
                                      light("l2.png")};
    const auto log = folder / "lanes";
    sizingHelper = fs::path(VELTRIN_TEST_ROOT) / "Helpers" / "VeltrinSizing";
    // Each run notes its start and end; the light ones last long enough to overlap.
    auto& queue =
        make(fakeWorker("name=$(grep -o '[hl][12][.][a-z]*' \"$1\")\n"
                        "echo \"+ $name ${VELTRIN_CORES:-none}\" >> '" +
                        log.string() + "'\nsleep 2\necho \"- $name -\" >> '" + log.string() +
                        "'\nprintf '{\"version\":1,\"outcome\":\"unchanged\","
                        "\"message\":\"Kept.\",\"originalBytes\":1,"
                        "\"resultBytes\":1}' > \"$2\"\n"),
             2, ScratchBudget::standard(), 2);
    queue.add(files);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    const auto starts = laneStarts(log);
    ASSERT_EQ(starts.size(), 4u);
    // The heavy ones one after the other, then both light ones at once, in either order.
    EXPECT_EQ(starts[0].name, "h1.jpg");
    EXPECT_EQ(starts[1].name, "h2.jpg");
    const std::map<std::string, std::pair<std::string, int>> expected{
        {"h1.jpg", {"2", 1}}, {"h2.jpg", {"2", 1}}, {"l1.png", {"1", 2}}, {"l2.png", {"1", 2}}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        EXPECT_EQ(std::make_pair(start.cores, start.running), expected.at(start.name));
    }
}

TEST_F(QueueTest, ACancelledJobLeavesNoWorkerAndKeepsItsSentence) {
    auto& queue = make(fakeWorker("exec sleep 30\n"));
    queue.add({original("a.png")});
    ASSERT_TRUE(waitUntil([&] { return !workerPids().empty(); }));
    const pid_t group = workerPids().front();
    const auto scratch = *job(0).scratch;
    queue.removeOrCancel(job(0).id);
    EXPECT_EQ(job(0).state, JobState::cancelled);
    EXPECT_EQ(job(0).detail, "Original preserved.");
    EXPECT_TRUE(waitUntil([&] { return liveMembers(group) == 0; }, stopBound));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(job(0).state, JobState::cancelled);
    EXPECT_EQ(job(0).detail, "Original preserved.");
    EXPECT_FALSE(job(0).scratch.has_value());
    EXPECT_FALSE(fs::exists(scratch));
}

TEST_F(QueueTest, ShutdownReturnsWithinItsBoundAndLeavesNothingBehind) {
    auto& queue =
        make(fakeWorker("trap '' TERM\n"
                        "sh -c 'trap \"\" TERM; while :; do sleep 1; done' &\n"
                        "while :; do sleep 1; done\n"));
    queue.add({original("a.png"), original("b.png")});
    ASSERT_TRUE(waitUntil([&] { return workerPids().size() == 2; }));
    const auto started = SteadyClock::now();
    queue.shutdown();
    EXPECT_LT(SteadyClock::now() - started, QueueModel::shutdownBound);
    EXPECT_FALSE(fs::exists(queue.root()));
    for (pid_t group : workerPids())
        EXPECT_TRUE(waitUntil([&] { return liveMembers(group) == 0; }, stopBound)) << group;
    queue.add({original("c.png")});
    queue.pump();
    EXPECT_EQ(queue.jobs().size(), 2u);
}

// How long a run took, when its worker's time is up and how long shutdown waits are read from
// the engine's clock.
TEST_F(QueueTest, RunsAreTimedByTheEnginesClock) {
    auto& queue = makeHeld();
    queue.add({original("a.png")});
    ASSERT_TRUE(waitUntil([&] { return held.count() == 1; }));
    fakeClock.advance(7.5);
    held.at(0)->finish({ProcessEnding::Kind::exited, 0});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(job(0).state, JobState::ready) << job(0).detail;
    EXPECT_EQ(job(0).balancedSeconds, 7.5);

    queue.add({original("b.png")});
    ASSERT_TRUE(waitUntil([&] { return held.count() == 2; }));
    fakeClock.advance(WorkLimits::standard().deadline + 1);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(job(1).state, JobState::failed);
    EXPECT_EQ(job(1).detail, WorkLimits::standard().timeSentence);
    EXPECT_EQ(held.at(1)->received(RunningChild::Signal::terminate), 1);
}

// A worker that no signal ends (stuck in the kernel) holds shutdown up only for its bound; each
// kill sent moves the engine's clock on by a tenth of a second.
TEST_F(QueueTest, ShutdownGivesUpOnAWorkerNoSignalEndsAtItsBound) {
    held.heedsSignals = false;
    held.onSignal = [this](RunningChild::Signal signal) {
        if (signal == RunningChild::Signal::kill)
            fakeClock.advance(0.1);
    };
    auto& queue = makeHeld();
    queue.add({original("a.png")});
    ASSERT_TRUE(waitUntil([&] { return held.count() == 1; }));
    const auto begun = fakeClock.now();
    queue.shutdown();
    EXPECT_GE(fakeClock.now() - begun, QueueModel::shutdownBound);
    EXPECT_GT(held.at(0)->received(RunningChild::Signal::kill), 0);
    EXPECT_FALSE(held.at(0)->hasEnded());
    EXPECT_FALSE(fs::exists(queue.root()));
    held.at(0)->finish({ProcessEnding::Kind::signalled, 9});
}

TEST_F(QueueTest, APDFJobsProgressOnlyMovesForwardAndGoesWithItsRun) {
    auto& queue =
        make(fakeWorker("printf 0.250 > \"$dir/progress\"; sleep 2\n"
                        "printf 0.200 > \"$dir/progress\"; sleep 2\n"
                        "printf '{\"version\":1,\"outcome\":\"skipped\",\"message\":\"This PDF is "
                        "protected.\",\"originalBytes\":0,\"resultBytes\":0}' > \"$2\"\n"));
    std::vector<double> seen;
    QObject::connect(&queue, &QueueModel::jobsChanged, [&] {
        const auto progress = queue.jobs().empty() ? std::nullopt : queue.jobs()[0].progress;
        if (progress && (seen.empty() || seen.back() != *progress))
            seen.push_back(*progress);
    });
    queue.add({original("a.pdf")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(seen, std::vector<double>{0.25});
    EXPECT_EQ(job(0).state, JobState::skipped);
    EXPECT_FALSE(job(0).progress.has_value());
    EXPECT_FALSE(job(0).scratch.has_value());
    EXPECT_EQ(queue.lastErrorSentence(), "This PDF is protected.");
}

// An image's worker reports no progress: while it runs, the list's bar follows the share of its
// expected seconds that passed, and so does a copy in another format in its own state.
TEST_F(QueueTest, RunsWithoutReportsMoveByTheShareOfTheirExpectedSeconds) {
    // Measured as a megapixel: 4.5 s expected.
    const auto sizing = folder / "fake-sizing";
    testing::writeScript(sizing, "echo image 1000000\n");
    sizingHelper = sizing;
    auto& queue = make(readyWorker(1000, "", "sleep 2\n"));
    double barWhileRunning = 0;
    double shareWhileRunning = 0;
    QObject::connect(&queue, &QueueModel::jobsChanged, [&] {
        if (queue.jobs().empty() || queue.jobs()[0].state != JobState::running)
            return;
        barWhileRunning = std::max(barWhileRunning, queue.bar().shown);
        shareWhileRunning = std::max(shareWhileRunning, queue.jobs()[0].doneShare());
    });
    queue.add({original("a.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_GT(shareWhileRunning, 0.5 / 4.5);
    EXPECT_LE(shareWhileRunning, WorkEstimate::elapsedShareCeiling);
    EXPECT_GT(barWhileRunning, 0);
    EXPECT_FALSE(job(0).elapsedShare.has_value());

    std::optional<double> alternativeProgress;
    QObject::connect(&queue, &QueueModel::jobsChanged, [&] {
        const auto& entry = queue.jobs()[0].alternatives.find(Alternative::webp);
        if (entry == queue.jobs()[0].alternatives.end() || !entry->second.isRunning())
            return;
        alternativeProgress = std::get<AlternativeState::Running>(entry->second.value()).progress;
    });
    queue.requestAlternative(job(0).id, Alternative::webp);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    ASSERT_TRUE(alternativeProgress.has_value());
    EXPECT_GT(*alternativeProgress, 0);
    EXPECT_TRUE(job(0).alternatives.at(Alternative::webp).candidate().has_value());
}

// A photo whose ladder reports how far it is: until its first report the list's bar follows
// the share of its expected seconds that passed; then its own report counts, and its row shows it.
TEST_F(QueueTest, APhotosOwnReportsReplaceTheGuessOfItsElapsedShare) {
    const auto sizing = folder / "fake-sizing";
    testing::writeScript(sizing, "echo image 12000000\n");
    sizingHelper = sizing;
    auto& queue = make(readyWorker(1000, "",
                                   "sleep 1.5\nprintf 0.300 > \"$dir/progress\"; sleep 1.5\n"
                                   "printf 0.600 > \"$dir/progress\"; sleep 1.5\n"));
    double guessed = 0;
    std::vector<double> reported;
    QObject::connect(&queue, &QueueModel::jobsChanged, [&] {
        if (queue.jobs().empty() || queue.jobs()[0].state != JobState::running)
            return;
        const auto& running = queue.jobs()[0];
        if (!running.progress)
            guessed = std::max(guessed, running.doneShare());
        else if (reported.empty() || reported.back() != *running.progress)
            reported.push_back(*running.progress);
    });
    queue.add({original("a.jpg")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_GT(guessed, 0);
    EXPECT_LT(guessed, 0.3);
    EXPECT_EQ(reported, (std::vector<double>{0.3, 0.6}));
    EXPECT_FALSE(job(0).progress.has_value());
    EXPECT_EQ(job(0).state, JobState::ready);
}

TEST_F(QueueTest, AReadOnlyFolderAsksOnceAndACancelEndsSaveAll) {
    auto& queue = make(readyWorker());
    readOnly = {folder / "locked"};
    queue.add({original("locked/a.png"), original("locked/b.png"), original("locked/c.png"),
               original("d.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    fs::create_directories(folder / "elsewhere");
    answer = folder / "elsewhere";

    EXPECT_TRUE(queue.save(job(0).id));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message,
              "Veltrin can't write in the folder of a.png. Choose where to save the smaller copy. "
              "Existing files are never replaced.");
    EXPECT_EQ(asked[0].prompt, "Save Here");
    EXPECT_FALSE(asked[0].startFolder.has_value()) << "never where the copy cannot go";
    EXPECT_EQ(job(0).saved, folder / "elsewhere" / "a.png");

    answer.reset();
    queue.saveAll();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].message,
              "Veltrin can't write in the folders of b.png and c.png. Choose where to save the "
              "smaller copies that can't go next to their originals. Existing files are never "
              "replaced.");
    EXPECT_EQ(asked[1].startFolder, folder / "elsewhere") << "the folder chosen last";
    EXPECT_FALSE(queue.alert().has_value());
    EXPECT_EQ(job(1).state, JobState::ready);
    EXPECT_EQ(job(2).state, JobState::ready);
    EXPECT_EQ(job(3).state, JobState::ready) << "not tried after the cancel";
    EXPECT_EQ(queue.savableRows().size(), 3u);
}

// Save All asks for the copies that cannot go beside their originals: one such copy among
// others is "the copy", and the panel names it. A copy the user chose to place starts in its
// original's folder, which takes it.
TEST_F(QueueTest, SaveAllSpeaksOfTheCopiesItAsksForAndNamesThem) {
    auto& queue = make(readyWorker());
    readOnly = {folder / "locked"};
    queue.add({original("a.png"), original("locked/b.png"), original("c.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    answer = folder / "kept";
    fs::create_directories(*answer);
    queue.saveAll();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message,
              "Veltrin can't write in the folder of b.png. Choose where to save the smaller copy. "
              "Existing files are never replaced.");
    EXPECT_FALSE(asked[0].startFolder.has_value());
    EXPECT_EQ(job(1).saved, folder / "kept" / "b.png");

    queue.add({original("d.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_TRUE(queue.save(job(3).id, std::nullopt, true));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].message,
              "Choose where to save the smaller copy. Existing files are never replaced.");
    EXPECT_EQ(asked[1].startFolder, folder.path());
}

TEST_F(QueueTest, AnAlternativeIsMadeChosenAndSaved) {
    auto& queue = make(readyWorker());
    queue.add({original("a.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    const auto id = job(0).id;
    queue.requestAlternative(id, Alternative::jpeg);
    EXPECT_TRUE(job(0).alternatives.empty()) << "a PNG offers no JPEG";
    queue.requestAlternative(id, Alternative::webp);
    queue.requestAlternative(id, Alternative::webp);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    const auto made = job(0).alternatives.at(Alternative::webp).candidate();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->artifact().filename(), "result.webp");
    EXPECT_EQ(workerPids().size(), 2u);

    queue.choose(id, PreviewSlot::of(Alternative::webp));
    EXPECT_TRUE(queue.primaryAction(id));
    EXPECT_EQ(job(0).saved, folder / "a-veltrin.webp");
    EXPECT_FALSE(fs::exists(made->scratch));
    EXPECT_FALSE(fs::exists(ScratchLayout::directory(queue.root(), WorkItem::job(id))));
    queue.clear();
    EXPECT_TRUE(queue.jobs().empty());
}

// A copy in another format whose time ran out keeps the worker's mark, whatever its sentence.
TEST_F(QueueTest, AConversionWhoseTimeRanOutKeepsTheWorkersMark) {
    auto& queue = make(
        readyWorker(1000,
                    "printf '{\"version\":1,\"outcome\":\"unchanged\",\"message\":\"Stopped.\","
                    "\"originalBytes\":1000,\"resultBytes\":10,\"timeRanOut\":true}' > \"$2\"\n"
                    "exit 0\n"));
    queue.add({original("a.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    queue.requestAlternative(job(0).id, Alternative::webp);
    // A failure shows once a look has found the original there.
    ASSERT_TRUE(
        waitUntil([&] { return settled() && job(0).alternatives.contains(Alternative::webp); }));
    EXPECT_EQ(job(0).alternatives.at(Alternative::webp),
              AlternativeState::failed("Stopped.", true));
}

TEST_F(QueueTest, SavingWhileAnAlternativeRunsStopsItAndItsEntryGoes) {
    auto& queue = make(readyWorker(1000, "sleep 30\n"));
    const auto id = finishedWithAlternativeRunning();
    EXPECT_EQ(queue.quitProtection(), (QuitProtection{1, 1}));
    EXPECT_FALSE(queue.canCheckForUpdates());
    EXPECT_TRUE(queue.save(id));
    EXPECT_EQ(job(0).saved, folder / "a-veltrin.png");
    ASSERT_TRUE(waitUntil([&] { return queue.runningItems().empty(); }, stopBound));
    EXPECT_TRUE(job(0).alternatives.empty());
    EXPECT_FALSE(fs::exists(ScratchLayout::directory(queue.root(), {id, Alternative::webp})));
    const pid_t group = workerPids().back();
    EXPECT_TRUE(waitUntil([&] { return liveMembers(group) == 0; }, stopBound));
    EXPECT_TRUE(queue.canCheckForUpdates());
}

TEST_F(QueueTest, AddingAnnouncesTheFullListFilesNotTakenAndAnInstallingUpdate) {
    auto& queue = make(fakeWorker("exec sleep 30\n"), 1);
    queue.add(std::vector<fs::path>{});
    EXPECT_FALSE(queue.alert().has_value());
    std::vector<fs::path> many;
    for (int i = 0; i < 47; ++i)
        many.push_back(original("f" + std::to_string(i) + ".png"));
    queue.add(many);
    EXPECT_EQ(queue.jobs().size(), 47u);
    EXPECT_FALSE(queue.alert().has_value());
    // Files given by name that name nothing or no regular file are named first, each by its
    // sentence, once it is known; a folder dropped goes without a word.
    fs::create_directories(folder / "Pictures");
    fs::create_directories(folder / "Drawings");
    queue.add({folder / "Drawings"});
    queue.addGiven({folder / "gone.png", folder / "Pictures", original("v.png")});
    EXPECT_EQ(queue.jobs().size(), 50u);
    EXPECT_EQ(queue.alert(),
              (AppAlert{"Some files weren't added",
                        "1 file wasn't added: the list holds 50. Clear finished files, then add it "
                        "again."}));
    ASSERT_TRUE(waitUntil([&] { return queue.jobs().size() == 47u; }));
    EXPECT_EQ(queue.alert(),
              (AppAlert{"Nothing was added",
                        (folder / "gone.png").string() + ": this file does not exist.\n" +
                            (folder / "Pictures").string() +
                            ": not a file Veltrin can compress.\n"
                            "1 file wasn't added: the list holds 50. Clear finished files, then "
                            "add it again."}));

    queue.mayAddFiles = [] { return false; };
    queue.add({original("w.png")});
    EXPECT_EQ(queue.alert()->title, "Nothing was added");
    EXPECT_EQ(queue.jobs().size(), 47u);
}

TEST_F(QueueTest, DragOutCopiesAreNeverAddedBack) {
    auto& queue = make(readyWorker());
    queue.add(QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(original("a.png").string())),
                          QUrl("https://example.com/b.png")});
    ASSERT_EQ(queue.jobs().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    const auto copy = queue.dragCopy(job(0).id);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->filename(), "a-veltrin.png");
    queue.add({*copy});
    ASSERT_TRUE(waitUntil([&] { return queue.jobs().size() == 1u; }));
    EXPECT_FALSE(queue.alert().has_value());
    queue.discard(job(0).id);
    EXPECT_TRUE(queue.jobs().empty());
    EXPECT_FALSE(fs::exists(*copy));
}

TEST_F(QueueTest, EachWayARunEndsBecomesTheJobsStateAndDetail) {
    const auto result = [](const char* outcome, const char* message, const char* more = "") {
        return std::string(R"({"version":1,"outcome":")") + outcome + R"(","message":")" + message +
               R"(","originalBytes":1000,"resultBytes":10)" + more + "}";
    };
    const struct {
        const char* name;
        std::string json;
        const char* artifact;
        int status;
        JobState state;
        std::string detail;
        bool keepsFolder;
        bool measured;
    } cases[] = {
        {"ready", result("ready", "Smaller.", R"(,"artifact":"result.png")"), "result.png", 0,
         JobState::ready, "Smaller.", true, true},
        {"unchanged", result("unchanged", "Already small."), "", 0, JobState::unchanged,
         "Already small.", false, true},
        {"skipped", result("skipped", "No."), "", 0, JobState::skipped, "No.", false, false},
        {"escaping artifact", result("ready", "Smaller.", R"(,"artifact":"../x.png")"), "", 0,
         JobState::failed, "Invalid compression result.", false, false},
        {"exit 1", result("ready", "Smaller."), "", 1, JobState::failed,
         WorkerProcess::unexpectedStopSentence, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& queue = make(answeringWorker(c.json, c.artifact, c.status));
        queue.add({original("a.png")});
        const auto scratch = ScratchLayout::directory(queue.root(), WorkItem::job(job(0).id));
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        EXPECT_EQ(job(0).state, c.state);
        EXPECT_EQ(job(0).detail, c.detail);
        EXPECT_EQ(job(0).scratch.has_value(), c.keepsFolder);
        EXPECT_EQ(fs::exists(scratch), c.keepsFolder);
        EXPECT_EQ(job(0).balancedSeconds.has_value(), c.measured);
    }
    auto& missing = make(folder / "no-worker");
    missing.add({original("a.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(job(0).state, JobState::failed);
    EXPECT_EQ(job(0).detail, "Worker launch failed: No such file or directory");
    EXPECT_EQ(missing.lastErrorSentence(), job(0).detail);
}

TEST_F(QueueTest, WithoutRoomTheNextJobWaitsAndAlternativesAreNotMadeUntilCopiesAreSaved) {
    auto& queue = make(readyWorker(), 1, ScratchBudget(10));
    queue.add({original("a.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    const auto a = job(0).id;
    queue.add({original("b.png")});
    ASSERT_TRUE(arrived());
    EXPECT_EQ(job(1).state, JobState::queued);
    EXPECT_TRUE(job(1).waitingForSpace);
    queue.requestAlternative(a, Alternative::webp);
    EXPECT_EQ(job(0).alternatives.at(Alternative::webp),
              AlternativeState::failed(ScratchBudget::notMadeYet));
    queue.previewOpened(a);
    EXPECT_EQ(job(0).alternatives.at(Alternative::webp),
              AlternativeState::failed(ScratchBudget::notMadeYet));
    EXPECT_TRUE(queue.runningItems().empty());

    EXPECT_TRUE(queue.save(a));
    EXPECT_EQ(job(1).state, JobState::running);
    EXPECT_FALSE(job(1).waitingForSpace);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(job(1).state, JobState::ready);
}

// Showing a file waits on the desktop, which may take seconds to find that nothing can show it:
// meanwhile the engine publishes which file it is showing, and the answer ends that.
TEST_F(QueueTest, WhileTheDesktopShowsAFileTheEngineSaysWhich) {
    auto& queue = make(readyWorker(), 1);
    queue.add({original("ready.png")});
    ASSERT_TRUE(waitUntil([&] { return job(0).state == JobState::ready; }));
    holdsReveal = true;
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "not shown");
        queue.setAlert(std::nullopt);
        int published = 0;
        const auto counting =
            QObject::connect(&queue, &QueueModel::revealingChanged, [&] { ++published; });
        queue.showOriginal(job(0).id);
        EXPECT_EQ(queue.revealing(), folder / "ready.png");
        EXPECT_GE(published, 1);
        EXPECT_FALSE(queue.alert().has_value());

        std::exchange(heldReveal, {})(shown);
        EXPECT_EQ(queue.revealing(), std::nullopt);
        EXPECT_EQ(queue.alert().has_value(), !shown);
        QObject::disconnect(counting);
    }
}

TEST_F(QueueTest, ClearRemoveAndReturnActByState) {
    auto& queue = make(readyWorker(), 1);
    queue.add({original("saved.png"), original("ready.png"), original("cancelled.png")});
    ASSERT_TRUE(waitUntil([&] { return job(1).state == JobState::ready; }));
    queue.cancel(job(2).id);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_FALSE(queue.primaryAction(job(2).id));
    queue.cancel(job(0).id);
    EXPECT_EQ(job(0).state, JobState::ready) << "only queued or running work is cancelled";
    EXPECT_TRUE(queue.primaryAction(job(0).id));
    EXPECT_EQ(job(0).state, JobState::saved);
    EXPECT_TRUE(queue.primaryAction(job(0).id));
    EXPECT_EQ(revealed.size(), 1u);
    queue.showOriginal(job(1).id);
    EXPECT_EQ(revealed.back(), folder / "ready.png");
    EXPECT_FALSE(queue.alert().has_value());
    revealFails = true;
    queue.showOriginal(job(1).id);
    EXPECT_EQ(queue.alert(), (AppAlert{"The file wasn't shown",
                                       "The file manager couldn't be opened. The file is at:\n" +
                                           (folder / "ready.png").string()}));
    queue.setAlert(std::nullopt);
    EXPECT_EQ(queue.quitProtection(), (QuitProtection{0, 1}));

    queue.clear();
    ASSERT_EQ(queue.jobs().size(), 1u);
    EXPECT_EQ(job(0).source, folder / "ready.png");
    const auto scratch = *job(0).scratch;
    queue.removeOrCancel(job(0).id);
    EXPECT_TRUE(queue.jobs().empty());
    EXPECT_FALSE(fs::exists(scratch));
    queue.save(randomUUID());
    EXPECT_FALSE(queue.alert().has_value());
}

TEST_F(QueueTest, DiscardingAJobWhileItsAlternativeRunsLeavesNothing) {
    auto& queue = make(readyWorker(1000, "sleep 30\n"));
    const auto id = finishedWithAlternativeRunning();
    queue.discard(id);
    EXPECT_TRUE(queue.jobs().empty());
    ASSERT_TRUE(waitUntil([&] { return queue.runningItems().empty(); }, stopBound));
    EXPECT_TRUE(queue.jobs().empty());
    EXPECT_EQ(testing::namesIn(queue.root()), std::set<std::string>{ScratchSweep::ownerFile});
}

TEST_F(QueueTest, ChoosingFilesAsksThePanelOnlyWhileFilesMayBeAdded) {
    auto& queue = make(fakeWorker("exec sleep 30\n"), 1);
    std::vector<OpenFilesRequest> shown;
    // A pipe would block whatever opened it, and a folder is no file: only regular files come in.
    ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    fs::create_directory(folder / "folder.png");
    const std::vector<fs::path> chosen{original("a.png"), folder / "pipe.png",
                                       folder / "folder.png", original("b.heic")};
    queue.openFiles = [&](const OpenFilesRequest& request) {
        shown.push_back(request);
        return chosen;
    };
    queue.chooseFiles();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].extensions,
              (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "avif", "heic", "heif", "pdf",
                                        "m4v", "mov", "mp4"}));
    EXPECT_EQ(shown[0].prompt, "Add");
    ASSERT_TRUE(arrived());
    ASSERT_EQ(queue.jobs().size(), 2u);
    EXPECT_EQ(job(1).source, folder / "b.heic");
    queue.mayAddFiles = [] { return false; };
    queue.chooseFiles();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_FALSE(queue.alert().has_value());
}

TEST_F(QueueTest, AWorkerInheritsOnlyItsStandardDescriptors) {
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);  // inheritable on purpose
    auto& queue = make(fakeWorker("ls /proc/self/fd > '" + (folder / "fds").string() + "'\n"));
    queue.add({original("a.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    close(sockets[0]);
    close(sockets[1]);
    EXPECT_EQ(testing::readFile(folder / "fds"), "0\n1\n2\n3\n");  // 3: the listing's own
}

TEST_F(QueueTest, SaveAllAsksOnceForTheCopiesOfTemporaryFoldersWithoutAStartFolder) {
    auto& queue = make(readyWorker());
    temporary = {folder / "mail"};
    queue.add({original("a.png"), original("mail/b.png"), original("c.png"), original("mail/d.png"),
               original("e.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    // Where each copy goes is known from the moment its file is added, for the texts of Save.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(job(i).savesBesideOriginal, i != 1 && i != 3) << i;
    answer = folder / "kept";
    fs::create_directories(*answer);
    queue.saveAll();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message.find("The originals b.png and d.png are in folders the system "
                                    "empties"),
              0u);
    EXPECT_NE(asked[0].message.find("the smaller copies that can't go next to their originals"),
              std::string::npos);
    EXPECT_FALSE(asked[0].startFolder.has_value());
    const fs::path saved[] = {folder / "a-veltrin.png", folder / "kept" / "b.png",
                              folder / "c-veltrin.png", folder / "kept" / "d.png",
                              folder / "e-veltrin.png"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(job(i).saved, saved[i]) << i;
    EXPECT_TRUE(queue.savableRows().empty());
}

// The one question of Save All gives the reason of every copy it asks for, not the first one's.
TEST_F(QueueTest, SaveAllSaysWhyEachCopyItAsksForCannotGoBeside) {
    auto& queue = make(readyWorker());
    temporary = {folder / "mail"};
    readOnly = {folder / "locked"};
    queue.add({original("a.png"), original("mail/b.png"), original("locked/c.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    answer = folder / "kept";
    fs::create_directories(*answer);
    queue.saveAll();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message,
              "The original b.png is in a folder the system empties on its own, such as a mail "
              "attachment or a screenshot, so a copy next to it would disappear. Veltrin can't "
              "write in the folder of c.png. Choose where to save the smaller copies that can't "
              "go next to their originals. Existing files are never replaced.");
    EXPECT_EQ(job(2).saved, folder / "kept" / "c.png");
}

// The folder panel runs its own event loop, where a second launch hands files over: the list
// grows (and moves in memory) while a save waits for the answer.
TEST_F(QueueTest, FilesArrivingWhileTheFolderPanelIsOpenNeitherCrashNorLoseACopy) {
    auto& queue = make(readyWorker());
    readOnly = {folder / "locked"};
    queue.add({original("locked/a.png"), original("locked/b.png"), original("locked/c.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    fs::create_directories(folder / "kept");
    int arrivals = 0;
    queue.chooseFolder = [&](const SaveFolderRequest&) {
        std::vector<fs::path> handedOver;
        for (int i = 0; i < 20; ++i)
            handedOver.push_back(original("late/" + std::to_string(arrivals++) + ".png"));
        queue.add(handedOver);
        return std::optional<fs::path>(folder / "kept");
    };

    EXPECT_TRUE(queue.save(job(0).id, std::nullopt, true));
    EXPECT_EQ(job(0).saved, folder / "kept" / "a.png");
    queue.saveAll();
    EXPECT_FALSE(queue.alert().has_value());
    EXPECT_EQ(job(1).saved, folder / "kept" / "b.png");
    EXPECT_EQ(job(2).saved, folder / "kept" / "c.png");
    for (const auto* name : {"a.png", "b.png", "c.png"})
        EXPECT_EQ(fs::file_size(folder / "kept" / name), 10u) << name;
    EXPECT_EQ(queue.jobs().size(), 3u + 40u);
}

// An original replaced while the real worker compresses it gets no copy: the copy could be of
// the picture that was there before, which the user may then delete believing it saved. One
// given new permissions meanwhile keeps its content, and its copy is saved; one deleted once its
// copy was made keeps the copy until it is back.
TEST_F(QueueTest, AnOriginalReplacedDuringItsJobGetsNoCopy) {
    const auto photo = folder / "photos" / "a.png";
    const auto replacement = folder / "replacement.png";
    const auto worker = "'" + realWorker().string() + "' \"$@\"";
    const auto replace = "mv '" + replacement.string() + "' '" + photo.string() + "'\n";
    // The worker serves only its parent, here this script, which changes the original once the
    // worker has answered.
    const auto after = [&](const std::string& change) {
        return "sed -i \"s/\\\"parentPID\\\":[0-9]*/\\\"parentPID\\\":$$/\" \"$1\"\n" + worker +
               "\nstatus=$?\n" + change + "exit $status\n";
    };
    const struct {
        const char* name;
        std::string body;
        const char* sentence;  // Save's, or none when it saves
    } cases[] = {
        {"replaced before the worker read it", replace + "exec " + worker + "\n",
         Refusals::sourceChanged},
        {"replaced once its copy was made", after(replace), Refusals::sourceChanged},
        {"given new permissions once its copy was made",
         after("chmod 600 '" + photo.string() + "'\n"), nullptr},
        {"deleted once its copy was made", after("rm '" + photo.string() + "'\n"),
         Refusals::originalMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "photos");
        fs::create_directories(folder / "photos");
        const auto picture = testing::bandedPNG(96, 64);
        testing::writeFile(photo, picture);
        testing::writeFile(replacement, testing::bandedPNG(64, 48));
        auto& queue = make(fakeWorker(c.body));
        queue.add({photo});
        const auto scratch = ScratchLayout::directory(queue.root(), WorkItem::job(job(0).id));
        ASSERT_TRUE(waitUntil([&] { return settled(); }, 120));
        queue.setAlert(std::nullopt);
        queue.saveAll();
        EXPECT_EQ(fs::exists(folder / "photos" / "a-veltrin.png"), c.sentence == nullptr);
        if (c.sentence == Refusals::sourceChanged) {
            EXPECT_EQ(job(0).state, JobState::failed);
            EXPECT_EQ(job(0).detail, Refusals::sourceChanged);
            EXPECT_FALSE(fs::exists(scratch));
        } else if (!c.sentence) {
            EXPECT_FALSE(queue.alert().has_value());
        } else {
            ASSERT_TRUE(queue.alert().has_value());
            EXPECT_EQ(queue.alert()->message, std::string(c.sentence) + "\na.png");
            EXPECT_TRUE(fs::exists(scratch));
            testing::writeFile(photo, picture);
            ASSERT_TRUE(waitUntil([&] { return queue.canSave(job(0).id); }));
            EXPECT_TRUE(queue.save(job(0).id));
        }
    }
}

// Writes `bytes` over the start of the file without truncating it, then sets its modification
// time back: the same size and date, only the inode's change time moves.
void rewriteInPlace(const fs::path& file, const std::string& bytes) {
    const auto date = fs::last_write_time(file);
    std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << bytes;
    fs::last_write_time(file, date);
}

// An original is the one its copy was made from while its content is, whatever its inode's
// change time, its modification time or even its inode say: Save saves the copy of one moved
// away and back, given new permissions or another owner, touched, or put back as a copy of
// itself. One that is gone or cannot be read keeps its copy, whose row says why, and a Save
// says so too; once it is back the copy is saved. Only other content loses the copies.
TEST_F(QueueTest, SaveSavesTheCopyWhileItsOriginalHoldsTheContentItWasMadeFrom) {
    const auto moveAwayAndBack = [](const fs::path& file) {
        fs::rename(file, file.string() + ".away");
        fs::rename(file.string() + ".away", file);
    };
    const auto moveAway = [](const fs::path& file) {
        fs::rename(file, file.parent_path().parent_path() / "away.png");
    };
    const auto putBack = [](const fs::path& file) {
        fs::rename(file.parent_path().parent_path() / "away.png", file);
    };
    const auto folderAway = [](const fs::path& file) {
        fs::rename(file.parent_path(), file.parent_path().string() + "-away");
    };
    const auto folderBack = [](const fs::path& file) {
        fs::rename(file.parent_path().string() + "-away", file.parent_path());
    };
    const auto folderInItsPlace = [](const fs::path& file) {
        fs::rename(file, file.parent_path().parent_path() / "away.png");
        fs::create_directory(file);
    };
    const auto fileBack = [](const fs::path& file) {
        fs::remove(file);
        fs::rename(file.parent_path().parent_path() / "away.png", file);
    };
    const auto copyOfItself = [](const fs::path& file) {
        fs::copy_file(file, file.string() + ".copy");
        fs::rename(file.string() + ".copy", file);
    };
    const auto newOwner = [](const fs::path& file) {
        // Without root, a group of one's own moves the change time as well.
        if (lchown(file.c_str(), geteuid() == 0 ? 65534 : geteuid(), getegid()) != 0)
            ADD_FAILURE() << "could not give the original another owner";
    };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        const char* sentence;                       // none: saved at once
        std::function<void(const fs::path&)> back;  // none: the copies are offered no more
    } cases[] = {
        {"moved away and back", moveAwayAndBack, nullptr, nullptr},
        {"given new permissions",
         [](const fs::path& file) { fs::permissions(file, fs::perms(0600)); }, nullptr, nullptr},
        {"given another owner", newOwner, nullptr, nullptr},
        {"touched",
         [](const fs::path& file) {
             fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
         },
         nullptr, nullptr},
        {"written again with the same bytes",
         [](const fs::path& file) { testing::writeFile(file, testing::readFile(file)); }, nullptr,
         nullptr},
        {"replaced by a copy of itself", copyOfItself, nullptr, nullptr},
        {"moved away, then put back", moveAway, Refusals::originalMissing, putBack},
        {"its folder moved away, then back", folderAway, Refusals::originalMissing, folderBack},
        {"a folder in its place, then the file again", folderInItsPlace, Refusals::originalMissing,
         fileBack},
        {"rewritten in place with its date set back",
         [](const fs::path& file) { rewriteInPlace(file, "x"); }, Refusals::originalChanged,
         nullptr},
        {"replaced by other bytes",
         [](const fs::path& file) { testing::writeFile(file, std::string(900, 'o')); },
         Refusals::originalChanged, nullptr},
    };
    auto& queue = make(readyWorker());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        queue.add({original("photos/" + std::to_string(i) + "/a.png")});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    std::vector<fs::path> withheld;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto id = job(i).id;
        const auto photo = job(i).source;
        const auto copy = photo.parent_path() / "a-veltrin.png";
        const auto scratch = *job(i).scratch;
        ASSERT_EQ(job(i).state, JobState::ready);
        c.change(photo);
        queue.setAlert(std::nullopt);
        const bool saved = queue.save(id);
        if (!c.sentence) {
            EXPECT_TRUE(saved);
            EXPECT_FALSE(queue.alert().has_value());
            EXPECT_EQ(job(i).saved, copy);
            continue;
        }
        EXPECT_FALSE(saved);
        ASSERT_TRUE(queue.alert().has_value());
        EXPECT_EQ(queue.alert()->message, c.sentence);
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_FALSE(queue.canSave(id));
        if (!c.back) {
            EXPECT_EQ(job(i).state, JobState::failed);
            EXPECT_EQ(job(i).detail, Refusals::originalChanged);
            // Kept, unoffered, for an original put back as it was, and gone with its row.
            EXPECT_TRUE(fs::exists(scratch));
            withheld.push_back(scratch);
            continue;
        }
        EXPECT_EQ(job(i).state, JobState::ready);
        EXPECT_TRUE(fs::exists(scratch));
        EXPECT_EQ(RowPresentation(job(i)).detail, Refusals::originalMissingRow);
        c.back(photo);
        ASSERT_TRUE(waitUntil([&] { return queue.canSave(id); }));
        EXPECT_TRUE(queue.save(id));
        EXPECT_EQ(job(i).saved, copy);
    }
    queue.clear();
    for (const auto& scratch : withheld)
        EXPECT_FALSE(fs::exists(scratch));
}

// An original in a folder closed to Veltrin keeps its copy: its row and a Save say Veltrin may
// not read it, until the folder opens again and Save saves it.
TEST_F(QueueTest, ACopyWhoseOriginalCannotBeReadWaitsUntilItCan) {
    auto& queue = make(readyWorker());
    const auto photo = original("photos/closed/a.png");
    queue.add({photo});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    const auto id = job(0).id;
    fs::permissions(photo.parent_path(), fs::perms::none);
    {
        // The engine's looks start from this thread, and a thread takes the identity of the
        // one that starts it.
        const testing::UnprivilegedFiles unprivileged;
        EXPECT_FALSE(queue.save(id));
    }
    ASSERT_TRUE(queue.alert().has_value());
    EXPECT_EQ(queue.alert()->message, Refusals::originalUnreadable);
    EXPECT_EQ(job(0).state, JobState::ready);
    EXPECT_TRUE(fs::exists(*job(0).scratch));
    EXPECT_FALSE(queue.canSave(id));
    EXPECT_EQ(RowPresentation(job(0)).detail, Refusals::originalUnreadableRow);
    fs::permissions(photo.parent_path(), fs::perms::owner_all);
    ASSERT_TRUE(waitUntil([&] { return queue.canSave(id); }));
    EXPECT_TRUE(queue.save(id));
    EXPECT_TRUE(fs::exists(photo.parent_path() / "a-veltrin.png"));
}

// Another copy is made from the original, so none is asked for while the original is away, and
// one asked for just as it went is offered again for when it is back, never failed as if the
// original had changed.
TEST_F(QueueTest, NoOtherCopyIsMadeWhileTheOriginalIsAway) {
    auto& queue = make(readyWorker());
    const auto photo = original("photos/a.png");
    queue.add({photo});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    const auto id = job(0).id;
    const auto webp = [&] { return PreviewChoices(job(0), std::nullopt).choices.at(1); };
    ASSERT_EQ(webp().title, "As WebP");
    // Asked for before the engine's next look finds it gone.
    fs::rename(photo, folder / "away.png");
    queue.requestAlternative(id, Alternative::webp);
    ASSERT_TRUE(
        waitUntil([&] { return settled() && job(0).sourceStanding == SourceStanding::missing; }));
    EXPECT_EQ(job(0).state, JobState::ready);
    EXPECT_FALSE(job(0).alternatives.contains(Alternative::webp));
    EXPECT_EQ(webp().sizeLabel, Refusals::originalMissingOffer);
    EXPECT_FALSE(webp().isRequestable);
    queue.requestAlternative(id, Alternative::webp);
    EXPECT_FALSE(job(0).alternatives.contains(Alternative::webp)) << "not asked for while away";
    fs::rename(folder / "away.png", photo);
    ASSERT_TRUE(waitUntil([&] { return queue.canSave(id); }));
    EXPECT_EQ(webp().sizeLabel, PreviewChoices::notRequestedLabel);
    queue.requestAlternative(id, Alternative::webp);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_TRUE(job(0).alternatives.at(Alternative::webp).candidate().has_value());
}

// Save All's alert names the copies it could not save: three whose originals are away, among
// copies it saved.
TEST_F(QueueTest, SaveAllNamesTheCopiesItCouldNotSave) {
    auto& queue = make(readyWorker());
    const std::vector<std::string> names{"beach.png", "cat.png", "kept.png", "sea.png"};
    for (const auto& name : names)
        queue.add({original("photos/" + name)});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    fs::create_directories(folder / "away");
    for (const auto* name : {"beach.png", "cat.png", "sea.png"})
        fs::rename(folder / "photos" / name, folder / "away" / name);
    queue.saveAll();
    ASSERT_TRUE(queue.alert().has_value());
    EXPECT_EQ(queue.alert()->title, "Some copies weren't saved");
    EXPECT_EQ(queue.alert()->message, "3 copies weren't saved. " +
                                          std::string(Refusals::originalMissing) +
                                          "\nbeach.png\ncat.png\nsea.png");
    EXPECT_EQ(job(2).state, JobState::saved);
}

// Quitting asks about the copies that can still be saved: one whose original is gone is kept
// for its return and counts; one whose original now holds other content can never be saved and
// does not, once that is known (once it has held still: at once for another size, once read for
// the same size). Save All saves the others and says why the one waiting for its original was
// not.
TEST_F(QueueTest, QuitAndSaveAllCountOnlyCopiesThatCanStillBeSaved) {
    auto& queue = make(readyWorker());
    const auto gone = original("photos/gone/a.png");
    const auto other = original("photos/other/a.png");
    const auto sameSize = original("photos/same-size/a.png");
    const auto kept = original("photos/kept/a.png");
    queue.add({gone, other, sameSize, kept});
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(queue.quitProtection(), (QuitProtection{0, 4}));
    fs::rename(gone, folder / "away.png");
    testing::writeFile(other, std::string(900, 'o'));
    rewriteInPlace(sameSize, "x");
    // The copy whose original went away counts, as one that can't be saved now.
    const WaitingCopies goneAway{0, 1, 0};
    ASSERT_TRUE(waitUntil([&] {
        return queue.quitProtection() == QuitProtection{0, 2, 0, goneAway};
    }));
    EXPECT_EQ(job(2).detail, Refusals::originalChanged);
    queue.saveAll();
    ASSERT_TRUE(queue.alert().has_value());
    EXPECT_EQ(queue.alert()->message, std::string(Refusals::originalMissing) + "\na.png");
    EXPECT_EQ(job(0).state, JobState::ready);
    EXPECT_EQ(job(3).state, JobState::saved);
    EXPECT_EQ(queue.quitProtection(), (QuitProtection{0, 1, 0, goneAway}));
    fs::rename(folder / "away.png", gone);
    ASSERT_TRUE(waitUntil([&] { return queue.canSave(job(0).id); }));
    queue.saveAll();
    EXPECT_EQ(job(0).state, JobState::saved);
    EXPECT_EQ(queue.quitProtection(), (QuitProtection{0, 0}));
}

// A copy is saved, Saved All or dragged out only while its original still holds the content the
// job read; otherwise nothing is written, the user reads why, and the job's copies are offered no
// more.
TEST_F(QueueTest, ACopyOfAnOriginalChangedSinceItsJobIsNeverSaved) {
    const auto replace = [](const fs::path& file) {
        testing::writeFile(file.parent_path() / "other", std::string(900, 'o'));
        fs::rename(file.parent_path() / "other", file);
    };
    const auto rewrite = [](const fs::path& file) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rewriteInPlace(file, "x");
    };
    enum class Action { save, saveAll, saveElsewhere, drag, alternative };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        Action action;
    } cases[] = {
        {"replaced, then saved", replace, Action::save},
        {"rewritten in place, then all saved", rewrite, Action::saveAll},
        {"rewritten in place, then dragged out", rewrite, Action::drag},
        {"replaced while the folder panel is open", replace, Action::saveElsewhere},
        {"replaced while its WebP copy is made", replace, Action::alternative},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "photos");
        auto& queue = make(readyWorker(1000, "sleep 0.5\n"));
        answer = folder / "elsewhere";
        fs::create_directories(*answer);
        const auto photo = original("photos/a.png");
        queue.add({photo, original("photos/b.png")});
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        const auto id = job(0).id;
        const auto copies = job(0).ownedScratch();
        ASSERT_EQ(copies.size(), 1u);
        queue.chooseFolder = [&](const SaveFolderRequest&) {
            c.change(photo);
            return answer;
        };
        if (c.action != Action::saveElsewhere)
            c.change(photo);
        queue.setAlert(std::nullopt);
        switch (c.action) {
            case Action::save:
                EXPECT_FALSE(queue.save(id));
                break;
            case Action::saveElsewhere:
                EXPECT_FALSE(queue.save(id, std::nullopt, true));
                break;
            case Action::saveAll:
                queue.saveAll();
                EXPECT_TRUE(fs::exists(folder / "photos" / "b-veltrin.png"));
                break;
            case Action::drag:
                // A drag cannot wait for the file system: none is made once a look has found
                // the original rewritten, and the copies go once it has held still.
                ASSERT_TRUE(waitUntil([&] { return !queue.dragCopy(id); }));
                ASSERT_TRUE(waitUntil([&] { return job(0).state == JobState::failed; }));
                break;
            case Action::alternative:
                queue.requestAlternative(id, Alternative::webp);
                ASSERT_TRUE(waitUntil([&] { return settled(); }));
                EXPECT_FALSE(queue.save(id));
                break;
        }
        EXPECT_EQ(job(0).state, JobState::failed);
        EXPECT_EQ(job(0).detail, Refusals::originalChanged);
        if (c.action == Action::save || c.action == Action::saveElsewhere) {
            EXPECT_EQ(queue.alert()->message, Refusals::originalChanged);
        } else if (c.action == Action::saveAll) {
            EXPECT_EQ(queue.alert()->message, std::string(Refusals::originalChanged) + "\na.png");
        }
        EXPECT_FALSE(fs::exists(folder / "photos" / "a-veltrin.png"));
        EXPECT_FALSE(fs::exists(folder / "elsewhere" / "a.png"));
        EXPECT_TRUE(job(0).alternatives.empty());
        EXPECT_FALSE(queue.canSave(id));
        EXPECT_EQ(job(1).state, c.action == Action::saveAll ? JobState::saved : JobState::ready);
        // Kept, unoffered, for an original put back as it was, and gone with its row.
        EXPECT_TRUE(fs::exists(copies.front()));
        queue.discard(id);
        EXPECT_FALSE(fs::exists(copies.front()));
    }
}

}  // namespace
}  // namespace veltrin
