#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "MainLoopGaps.h"
#include "StalledMount.h"
#include "TestSupport.h"
#include "Veltrin/engine/QueueModel.h"
#include "VeltrinCore/queue/rows/RowPresentation.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/SourceFacts.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using testing::MainLoopGaps;
using testing::Stalled;
using testing::StallRelease;

std::size_t threadCount() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

class OriginalLooksTest : public ::testing::Test {
  protected:
    OriginalLooksTest() { fs::create_directories(folder / "tmp"); }
    ~OriginalLooksTest() override {
        if (engine)
            engine->shutdown();
    }

    // An engine whose worker answers at once with a 10-byte copy of an original of `bytes`;
    // without `checksFolders`, every folder counts as writable without asking it.
    QueueModel& make(std::int64_t bytes, bool checksFolders = true,
                     Clock::Duration stillPeriod = QueueSetup{}.stillPeriod) {
        if (engine)
            engine->shutdown();
        const auto worker = folder / "worker";
        testing::writeScript(
            worker,
            "dir=$(dirname \"$2\")\nhead -c 10 /dev/zero > \"$dir/result.png\"\n"
            "printf '{\"version\":1,\"outcome\":\"ready\",\"message\":\"Smaller.\","
            "\"originalBytes\":" +
                std::to_string(bytes) +
                ",\"resultBytes\":10,\"artifact\":\"result.png\"}' > \"$2\"\n");
        QueueSetup setup;
        setup.temporaryFolder = folder / "tmp";
        setup.worker = worker;
        setup.laneCount = 2;
        setup.sweepsOldRoots = false;
        setup.stillPeriod = stillPeriod;
        // The test's folders lie in the temporary folder, which counts as one the system empties.
        setup.saving.isTemporary = [](const fs::path&) { return false; };
        if (!checksFolders)
            setup.saving.isWritable = [](const fs::path&) { return true; };
        engine.reset();
        engine = std::make_unique<QueueModel>(setup);
        engine->chooseFolder = [](const SaveFolderRequest&) { return std::optional<fs::path>{}; };
        return *engine;
    }

    // Adds `files` and waits until each holds its copy.
    void addAndFinish(const std::vector<fs::path>& files) {
        engine->add(files);
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(engine->jobs().begin(), engine->jobs().end(),
                               [](const Job& job) { return job.state == JobState::ready; });
        }));
    }

    // Saves the job `id` and stops Save's wait as soon as its row shows that wait (`waits`:
    // checkingOriginal or savingCopy). Whether a copy was saved, and what the row said then.
    std::pair<bool, std::optional<std::string>> saveStoppedOnceShown(const UUID& id,
                                                                     bool Job::*waits) {
        std::optional<std::string> shown;
        QTimer stopper;
        stopper.setInterval(20);
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            if (engine->jobs().empty() || !(job(0).*waits))
                return;
            shown = RowPresentation(job(0)).detail;
            engine->stopChecking(id);
        });
        stopper.start();
        const bool saved = engine->save(id);
        return {saved, shown};
    }

    static bool waitUntil(const std::function<bool()>& done, double seconds = 120) {
        const auto giveUp = SteadyClock::now() + std::chrono::duration<double>(seconds);
        while (!done() && SteadyClock::now() < giveUp) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    const Job& job(std::size_t index) { return engine->jobs().at(index); }

    testing::TemporaryFolder folder;
    std::unique_ptr<QueueModel> engine;
};

// An original on a share that stops answering: the window's loop keeps turning while every look
// at it waits (the engine asks on threads of its own, one at a time for that original), its row
// says so once that has lasted and Save says so too, the row of an original elsewhere still
// follows its file, and quitting neither asks the share nor waits for it. Once the share answers
// again, the copy can be saved.
TEST_F(OriginalLooksTest, AnOriginalWhoseShareStopsAnsweringNeverHoldsUpTheWindow) {
    testing::StalledMount share(folder / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    make(1000);
    testing::writeFile(share.backing() / "a.png", std::string(1000, 'a'));
    const auto elsewhere = folder / "disk" / "b.png";
    fs::create_directories(elsewhere.parent_path());
    testing::writeFile(elsewhere, std::string(1000, 'b'));
    addAndFinish({share.mount() / "a.png", elsewhere});
    const auto id = job(0).id;

    share.stallLooks(true);
    // Far longer than the bound below: a main thread that waited on the share would show it.
    StallRelease release(share, 30);
    const auto threadsBefore = threadCount();
    {
        MainLoopGaps gaps;
        ASSERT_TRUE(waitUntil([&] { return job(0).sourceStanding == SourceStanding::silent; }));
        EXPECT_EQ(RowPresentation(job(0)).detail, Refusals::originalSilentRow);
        EXPECT_FALSE(engine->canSave(id));
        fs::rename(elsewhere, folder / "b-away.png");
        ASSERT_TRUE(waitUntil([&] { return job(1).sourceStanding == SourceStanding::missing; }));
        EXPECT_FALSE(engine->save(id));
        ASSERT_TRUE(engine->alert().has_value());
        EXPECT_EQ(engine->alert()->message, Refusals::originalSilent);
        EXPECT_EQ(engine->quitProtection(), (QuitProtection{0, 2, 0, {1, 1, 0}}));
        // Several looks later, still one thread waits on the share.
        waitUntil([] { return false; }, 3);
        EXPECT_LE(threadCount(), threadsBefore + 1);
        EXPECT_FALSE(release.lifted());
        RecordProperty("largestMainLoopGapSeconds", std::to_string(gaps.largestSeconds()));
        EXPECT_LT(gaps.largestSeconds(), 2.0);
    }
    release.lift();
    ASSERT_TRUE(waitUntil([&] { return engine->canSave(id); }));
    EXPECT_EQ(RowPresentation(job(0)).detail, "from 1 KB · Smaller.");

    // Quitting while a look is stuck: the engine ends at once and leaves the thread behind.
    share.stallLooks(true);
    StallRelease again(share, 30);
    ASSERT_TRUE(waitUntil([&] { return job(0).sourceStanding == SourceStanding::silent; }));
    const auto quitting = SteadyClock::now();
    engine->quitProtection();
    engine->shutdown();
    engine.reset();
    EXPECT_LT(std::chrono::duration<double>(SteadyClock::now() - quitting).count(), 2.0);
    EXPECT_FALSE(again.lifted());
}

// A file added from a share that stops answering, dropped or given by name: its row shows at
// once and the window's loop keeps turning while what lies there is asked, the row says so once
// that has lasted, a file added beside it from another disk goes its way, and the file is
// compressed once the share answers.
TEST_F(OriginalLooksTest, AFileAddedFromAShareThatStopsAnsweringNeverHoldsUpTheWindow) {
    testing::StalledMount share(folder / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    testing::writeFile(share.backing() / "a.png", std::string(1000, 'a'));
    const auto elsewhere = folder / "disk" / "b.png";
    fs::create_directories(elsewhere.parent_path());
    testing::writeFile(elsewhere, std::string(1000, 'b'));
    const struct {
        const char* name;
        void (QueueModel::*add)(const std::vector<fs::path>&);
    } ways[] = {{"dropped", &QueueModel::add}, {"given by name", &QueueModel::addGiven}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        make(1000);
        share.stallLooks(true);
        // Far longer than the bound below: a main thread that waited on the share would show it.
        StallRelease release(share, 30);
        {
            MainLoopGaps gaps;
            (*engine.*way.add)({share.mount() / "a.png", elsewhere});
            ASSERT_EQ(engine->jobs().size(), 2u);
            ASSERT_TRUE(waitUntil([&] { return job(1).state == JobState::ready; }));
            ASSERT_TRUE(waitUntil([&] { return job(0).sourceStanding == SourceStanding::silent; }));
            EXPECT_EQ(job(0).state, JobState::queued);
            EXPECT_EQ(RowPresentation(job(0)).detail, Refusals::arrivalSilentRow);
            EXPECT_FALSE(release.lifted());
            RecordProperty("largestMainLoopGapSeconds", std::to_string(gaps.largestSeconds()));
            EXPECT_LT(gaps.largestSeconds(), 2.0);
        }
        release.lift();
        ASSERT_TRUE(waitUntil([&] { return job(0).state == JobState::ready; }));
        EXPECT_EQ(job(0).sourceBytes, 1000);
        EXPECT_FALSE(engine->alert().has_value());
    }
}

// Writes `bytes` over `file` as a sync client or a restore does: the file emptied, its first
// `first` bytes, a pause, then the rest.
std::thread rewriteSlowly(const fs::path& file, std::string bytes, std::size_t first,
                          std::chrono::milliseconds pause) {
    return std::thread([file, bytes = std::move(bytes), first, pause] {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(first));
        out.flush();
        std::this_thread::sleep_for(pause);
        out.write(bytes.data() + first, static_cast<std::streamsize>(bytes.size() - first));
    });
}

// An original caught while it is rewritten is judged once it holds still, by its content: one
// that ends with its own bytes keeps its copy, which Save then saves, however long the writer
// paused; one that ends with other bytes loses it, but only once the writing is over.
TEST_F(OriginalLooksTest, AnOriginalRewrittenSlowlyIsJudgedOnceItHoldsStill) {
    const struct {
        const char* name;
        std::size_t bytes;
        std::chrono::milliseconds pause;
        bool ownBytes;
    } cases[] = {
        {"a picture, with its own bytes and a 2 s pause", 300'000, std::chrono::seconds(2), true},
        {"a movie, with its own bytes and a 3 s pause", 8'000'000, std::chrono::seconds(3), true},
        {"a picture, with other bytes and a 2 s pause", 300'000, std::chrono::seconds(2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(static_cast<std::int64_t>(c.bytes));
        const auto photo = folder / c.name / "clip.png";
        fs::create_directories(photo.parent_path());
        std::string content(c.bytes, '\0');
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>((i * 7919) >> 8);
        testing::writeFile(photo, content);
        addAndFinish({photo});
        const auto id = job(0).id;
        if (!c.ownBytes)
            std::reverse(content.begin(), content.end());
        bool lostWhileWritten = false;
        std::atomic<bool> written = false;
        auto writer = rewriteSlowly(photo, content, c.bytes / 2, c.pause);
        std::thread watcher([&] {
            writer.join();
            written = true;
        });
        EXPECT_TRUE(waitUntil([&] {
            lostWhileWritten |= !written && job(0).state != JobState::ready;
            return written.load();
        }));
        watcher.join();
        EXPECT_FALSE(lostWhileWritten);
        if (c.ownBytes) {
            // Read once it is whole again: the file as it is now is the original.
            ASSERT_TRUE(waitUntil([&] {
                return job(0).state != JobState::ready ||
                       job(0).sourceRead == SourceFacts::of(photo).identity;
            }));
            ASSERT_EQ(job(0).state, JobState::ready);
            EXPECT_TRUE(engine->save(id));
            EXPECT_TRUE(fs::exists(photo.parent_path() / "clip-veltrin.png"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return job(0).state == JobState::failed; }));
            EXPECT_EQ(job(0).detail, Refusals::originalChanged);
        }
    }
}

// A writer may pause for longer than the still period, and an original may be put back as it
// was: the copies of an original that held still with other content are offered no more, but
// once the original holds the content they were made from again they are offered again, and
// Save saves them.
TEST_F(OriginalLooksTest, ACopyIsOfferedAgainOnceItsOriginalHoldsItsContentAgain) {
    const auto stillPeriod = std::chrono::milliseconds(1000);
    const struct {
        const char* name;
        std::chrono::milliseconds pause;
        bool otherFirst;  // written whole with other bytes first, held still, then put back
    } cases[] = {
        {"rewritten with its own bytes, pausing three still periods", 3 * stillPeriod, false},
        {"replaced by other bytes, then put back", std::chrono::milliseconds(0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t bytes = 300'000;
        make(static_cast<std::int64_t>(bytes), true, stillPeriod);
        const auto photo = folder / c.name / "clip.png";
        fs::create_directories(photo.parent_path());
        std::string content(bytes, '\0');
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>((i * 7919) >> 8);
        testing::writeFile(photo, content);
        addAndFinish({photo});
        const auto id = job(0).id;
        if (c.otherFirst) {
            testing::writeFile(photo, std::string(content.rbegin(), content.rend()));
            ASSERT_TRUE(waitUntil([&] { return job(0).state == JobState::failed; }));
            EXPECT_EQ(job(0).detail, Refusals::originalChanged);
            EXPECT_FALSE(engine->canSave(id));
        }
        std::atomic<bool> written = false;
        std::thread watcher(
            [&, writer = rewriteSlowly(photo, content, bytes / 2, c.pause)]() mutable {
                writer.join();
                written = true;
            });
        EXPECT_TRUE(waitUntil([&] { return written.load(); }));
        watcher.join();
        ASSERT_TRUE(waitUntil([&] {
            return job(0).state == JobState::ready &&
                   job(0).sourceRead == SourceFacts::of(photo).identity;
        })) << "the job ended "
            << static_cast<int>(job(0).state) << ": " << job(0).detail;
        EXPECT_TRUE(engine->canSave(id));
        EXPECT_TRUE(engine->save(id));
        EXPECT_EQ(testing::readFile(photo.parent_path() / "clip-veltrin.png"),
                  std::string(10, '\0'));
    }
}

// Save of an original touched since its copy was made reads it whole first: the row says so
// (and its Save control stops the check), the window's loop keeps turning meanwhile, and
// stopping the check saves nothing and keeps the copy, which the next Save saves once the
// original has been read.
TEST_F(OriginalLooksTest, SaveShowsThatItChecksTheOriginalAndCanBeStopped) {
    testing::StalledMount share(folder / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    make(1000);
    testing::writeFile(share.backing() / "a.png", std::string(1000, 'a'));
    addAndFinish({share.mount() / "a.png"});
    const auto id = job(0).id;
    const auto backing = share.backing() / "a.png";
    fs::last_write_time(backing, fs::last_write_time(backing) + std::chrono::hours(1));
    share.stallReads(true);
    StallRelease release(share, 60, Stalled::reads);

    MainLoopGaps gaps;
    const auto [saved, shown] = saveStoppedOnceShown(id, &Job::checkingOriginal);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(release.lifted());
    EXPECT_LT(gaps.largestSeconds(), 2.0);
    EXPECT_EQ(shown, Refusals::originalChecking);
    EXPECT_FALSE(job(0).checkingOriginal);
    EXPECT_FALSE(engine->alert().has_value());
    EXPECT_EQ(job(0).state, JobState::ready);
    EXPECT_FALSE(fs::exists(share.backing() / "a-veltrin.png"));

    release.lift();
    const auto original = share.mount() / "a.png";
    ASSERT_TRUE(waitUntil([&] { return job(0).sourceRead == SourceFacts::of(original).identity; }));
    EXPECT_TRUE(engine->save(id));
    EXPECT_TRUE(fs::exists(share.backing() / "a-veltrin.png"));
}

// Save into the folder of an original on a share that stops answering: the folder's checks and
// the copy's writing wait off the main thread, so the window's loop keeps turning; the row says
// that Save is under way and its control ends the wait with nothing claimed saved. Once the share
// answers again, what the row says is what is there: a check answered late saves nothing, and a
// copy written late is the row's saved copy. Quitting while Save waits ends at once.
TEST_F(OriginalLooksTest, SaveIntoAFolderThatStopsAnsweringNeverHoldsUpTheWindow) {
    testing::StalledMount share(folder / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    const struct {
        const char* name;
        const char* original;
        bool checksFolders;
    } cases[] = {
        {"the folder's check waits", "a", true},
        {"the copy's writing waits", "b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(1000, c.checksFolders);
        const std::string name = std::string(c.original) + ".png";
        testing::writeFile(share.backing() / name, std::string(1000, 'a'));
        addAndFinish({share.mount() / name});
        const auto id = job(0).id;
        const auto copy = share.backing() / (std::string(c.original) + "-veltrin.png");
        share.stallWrites(true);
        // Far longer than the bound below: a main thread that waited on the share would show it.
        StallRelease release(share, 30, Stalled::writes);

        std::optional<std::string> shown;
        {
            MainLoopGaps gaps;
            bool saved = true;
            std::tie(saved, shown) = saveStoppedOnceShown(id, &Job::savingCopy);
            EXPECT_FALSE(saved);
            RecordProperty("largestMainLoopGapSeconds", std::to_string(gaps.largestSeconds()));
            EXPECT_LT(gaps.largestSeconds(), 2.0);
        }
        EXPECT_FALSE(release.lifted());
        EXPECT_EQ(shown, Refusals::copySaving);
        EXPECT_FALSE(job(0).savingCopy);
        EXPECT_EQ(job(0).state, JobState::ready);
        EXPECT_FALSE(engine->alert().has_value());
        EXPECT_FALSE(fs::exists(copy));

        release.lift();
        if (c.checksFolders) {
            waitUntil([] { return false; }, 1);
            EXPECT_EQ(job(0).state, JobState::ready);
        } else {
            ASSERT_TRUE(waitUntil([&] { return job(0).state == JobState::saved; }));
            EXPECT_EQ(job(0).saved, share.mount() / copy.filename());
        }
        EXPECT_EQ(fs::exists(copy), job(0).state == JobState::saved);
    }

    // Adding a file there: whether its copy can go beside it is asked off the main thread.
    const auto added = share.mount() / "d.png";
    testing::writeFile(share.backing() / "d.png", std::string(1000, 'a'));
    make(1000);
    share.stallWrites(true);
    {
        StallRelease release(share, 30, Stalled::writes);
        MainLoopGaps gaps;
        engine->add({added});
        EXPECT_LT(gaps.largestSeconds(), 2.0);
        EXPECT_FALSE(release.lifted());
    }

    // Quitting while Save waits on the share: the engine ends at once and leaves the thread.
    const auto name = share.mount() / "c.png";
    testing::writeFile(share.backing() / "c.png", std::string(1000, 'a'));
    make(1000, false);
    addAndFinish({name});
    share.stallWrites(true);
    StallRelease again(share, 30, Stalled::writes);
    std::optional<double> quitSeconds;
    QTimer quitter;
    quitter.setInterval(20);
    QObject::connect(&quitter, &QTimer::timeout, [&] {
        if (quitSeconds || engine->jobs().empty() || !job(0).savingCopy)
            return;
        const auto quitting = SteadyClock::now();
        engine->quitProtection();
        engine->shutdown();
        quitSeconds = std::chrono::duration<double>(SteadyClock::now() - quitting).count();
    });
    quitter.start();
    EXPECT_FALSE(engine->save(job(0).id));
    quitter.stop();
    ASSERT_TRUE(quitSeconds.has_value());
    EXPECT_LT(*quitSeconds, 2.0);
    engine.reset();
    EXPECT_FALSE(again.lifted());
}

}  // namespace
}  // namespace veltrin
