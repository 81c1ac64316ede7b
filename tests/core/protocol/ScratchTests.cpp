/*
 * Checks how the disk space used by jobs is limited, named, measured and freed. The budget takes
 * its limit from the environment and, given the jobs and the bytes held, picks the next step:
 * start work, wait, refuse an alternative or idle. The held bytes come from measuring the job
 * folders on a real temporary disk folder, and the last test joins the two halves. A refusal for
 * lack of room is stored as a message on the alternative, and the retry rules later recognise it
 * by that exact text.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinCore/protocol/ScratchBudget.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinCore/wording/ErrorFallback.h"
#include "VeltrinPlatform/files/ScratchFolders.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin {
namespace {

using testing::TemporaryFolder;
using testing::writeFile;

TEST(ScratchBudget, FromEnvironmentOnlyLowersTheLimit) {
    // The value must be a whole positive number with at most a leading plus sign. Anything else
    // falls back to the standard 1,500,000,000, as does a larger value or one too long for 64
    // bits, so a mistyped setting can't raise the limit.
    struct Case {
        std::optional<std::string> value;
        std::int64_t limit;
    } cases[] = {
        {std::nullopt, 1'500'000'000},
        {"1000000", 1'000'000},
        {"+250000000", 250'000'000},
        {"1", 1},
        {"1499999999", 1'499'999'999},
        {"1500000000", 1'500'000'000},
        {"2000000000", 1'500'000'000},
        {"0", 1'500'000'000},
        {"-5", 1'500'000'000},
        {"", 1'500'000'000},
        {"1e9", 1'500'000'000},
        {" 100", 1'500'000'000},
        {"100 ", 1'500'000'000},
        {"+-5", 1'500'000'000},
        {"99999999999999999999", 1'500'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(absent)"));
        std::map<std::string, std::string> environment{{"HOME", "/root"}};
        // An absent value leaves the key out altogether, which is a different case from the empty
        // text in the table.
        if (c.value)
            environment[ScratchBudget::environmentKey] = *c.value;
        EXPECT_EQ(ScratchBudget::from(environment).limit(), c.limit);
    }
}

TEST(ScratchBudget, LimitAndFit) {
    // A limit below one is raised to one, so the budget is never zero or negative.
    EXPECT_EQ(ScratchBudget(0).limit(), 1);
    EXPECT_EQ(ScratchBudget(-7).limit(), 1);
    EXPECT_EQ(ScratchBudget(2).limit(), 2);
    EXPECT_EQ(ScratchBudget::standard().reserve(), 600'000'000);
    // The reserve is two fifths of the limit, rounded down: 7 gives 2.8 and so 2, and the standard
    // limit gives 600,000,000.
    EXPECT_EQ(ScratchBudget(7).reserve(), 2);
    // With nothing held, even 1,000 bytes fit a limit of 10; otherwise a job larger than the limit
    // would wait for ever. Once something is held the sum counts: 4 + 6 just fits and 5 + 6 does
    // not.
    EXPECT_TRUE(ScratchBudget(10).fits(1'000, 0));
    EXPECT_TRUE(ScratchBudget(10).fits(4, 6));
    EXPECT_FALSE(ScratchBudget(10).fits(5, 6));
}

TEST(ScratchBudget, NextStep) {
    using B = ScratchBudget;
    Job queued(randomUUID(), "/a.png");
    Job withAlternative(randomUUID(), "/b.heic");
    withAlternative.state = JobState::ready;
    withAlternative.alternatives.emplace(Alternative::jpeg, AlternativeState::queued());
    const auto standard = B::standard();

    EXPECT_EQ(standard.next({}, 0), B::Step(B::Idle{}));
    // 900,000,000 held plus the reserve of 600,000,000 is exactly the limit, so the job starts.
    // One byte more and it waits.
    EXPECT_EQ(standard.next({queued}, 900'000'000), B::Step(B::Start{WorkItem::job(queued.id)}));
    EXPECT_EQ(standard.next({queued}, 900'000'001), B::Step(B::WaitForSpace{queued.id}));
    // A queued alternative without room is refused at once instead of waiting, and that step comes
    // before the wait of the job listed ahead of it.
    EXPECT_EQ(standard.next({queued, withAlternative}, 900'000'001),
              B::Step(B::NotMade{withAlternative.id, Alternative::jpeg}));
    EXPECT_EQ(B(1).next({queued}, 0), B::Step(B::Start{WorkItem::job(queued.id)}));
}

TEST(AlternativeState, RetryRules) {
    // A failure may be requested again when its message is one of two known texts. The comparison
    // is exact: one trailing space makes the failure final.
    struct Case {
        const char* name;
        std::optional<AlternativeState> state;
        bool mayRequest;
    } cases[] = {
        {"never requested", std::nullopt, true},
        {"not made", AlternativeState::failed(ScratchBudget::notMadeYet), true},
        {"transient", AlternativeState::failed(ErrorFallback::transient), true},
        {"not made with a trailing space",
         AlternativeState::failed(std::string(ScratchBudget::notMadeYet) + " "), false},
        {"deterministic", AlternativeState::failed(ErrorFallback::deterministic), false},
        {"queued", AlternativeState::queued(), false},
        {"running", AlternativeState::running(), false},
        {"done",
         AlternativeState::done(*Candidate::make(
             std::filesystem::path("/s"), WorkerResult(Outcome::ready, "", 2, 1, "result.webp"))),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AlternativeState::mayRequest(c.state), c.mayRequest);
    }
}

TEST(Job, AwaitAlternativesQueuesOnlyThoseRefusedForRoom) {
    Job job(randomUUID(), "/a.png");
    job.alternatives.emplace(Alternative::webp,
                             AlternativeState::failed(ScratchBudget::notMadeYet));
    job.alternatives.emplace(Alternative::jpeg, AlternativeState::failed("Something else."));
    // Only the failure that carries the message for lack of room goes back to the queue; the other
    // keeps its state and its text.
    job.awaitAlternatives();
    EXPECT_EQ(job.alternatives.at(Alternative::webp), AlternativeState::queued());
    EXPECT_EQ(job.alternatives.at(Alternative::jpeg), AlternativeState::failed("Something else."));
}

TEST(ScratchLayout, DirectoryNames) {
    // The identifier is read in lower case but written in upper case, so a folder name doesn't
    // depend on how the identifier was spelled. An alternative adds its own name after a dot.
    const auto id = *UUID::fromString("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    EXPECT_EQ(ScratchLayout::directory("/root", WorkItem::job(id)),
              "/root/6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(ScratchLayout::directory("/root", WorkItem::of(id, Alternative::keepEditing)),
              "/root/6F9619FF-8B86-D011-B42D-00C04FC964FF.keepEditing");
}

TEST(ScratchLayout, RemoveIntermediatesKeepsTheCopyAndItsRecords) {
    TemporaryFolder folder;
    for (const char* name : {"result.webp", "request.json", "worker.log", "after.png",
                             "source-copy.png", ".hidden", "codec.log"})
        writeFile(folder / name, "x");
    // A folder inside a folder shows that the removal is recursive; a plain remove fails on a
    // folder that isn't empty.
    std::filesystem::create_directories(folder / "frames" / "deeper");
    writeFile(folder / "frames" / "deeper" / "1.ppm", "x");
    ScratchFolders::removeIntermediates(folder.path(), "result.webp");
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left,
              (std::set<std::string>{"result.webp", "request.json", "worker.log", "after.png"}));
    // A folder that doesn't exist must not make the call throw, since a throw here would fail the
    // test.
    ScratchFolders::removeIntermediates(folder / "missing", "result.webp");
}

TEST(ScratchLayout, HeldBytesCountsFilesOfFirstLevelFolders) {
    TemporaryFolder root;
    std::filesystem::create_directories(root / "job" / "sub");
    writeFile(root / "job" / "a", std::string(10, 'a'));
    writeFile(root / "job" / "b", std::string(20, 'b'));
    writeFile(root / "job" / "sub" / "c", std::string(1000, 'c'));
    writeFile(root / "loose", std::string(50, 'd'));
    // The link points at the 1,000-byte file, so following it would give 1,030. The expected 30 is
    // a and b alone: the link, the deeper folder and the loose file in the root add nothing.
    std::filesystem::create_symlink(root / "job" / "sub" / "c", root / "job" / "link");
    EXPECT_EQ(ScratchFolders::heldBytes(root.path()), 30);
    EXPECT_EQ(ScratchFolders::heldBytes(root / "missing"), 0);
}

TEST(ScratchLayout, HeldBytesOnDiskDecideTheNextWorkItem) {
    TemporaryFolder root;
    Job queued(randomUUID(), "/a.png");
    // The folder belongs to another job than the queued one, so its bytes are held by someone
    // else.
    const auto folder = ScratchLayout::directory(root.path(), WorkItem::job(randomUUID()));
    std::filesystem::create_directories(folder);
    const ScratchBudget budget(100);  // reserve 40
    writeFile(folder / "result.png", std::string(60, 'x'));
    EXPECT_EQ(budget.next({queued}, ScratchFolders::heldBytes(root.path())),
              ScratchBudget::Step(ScratchBudget::Start{WorkItem::job(queued.id)}));
    // The single byte takes the held total from 60 to 61, and 61 + 40 is over the limit of 100.
    writeFile(folder / "worker.log", "!");
    EXPECT_EQ(budget.next({queued}, ScratchFolders::heldBytes(root.path())),
              ScratchBudget::Step(ScratchBudget::WaitForSpace{queued.id}));
}

}  // namespace
}  // namespace veltrin
