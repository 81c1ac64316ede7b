/*
 * Exercises the claiming, recognising and sweeping of scratch roots with real folders and real
 * processes. A child process claims a root and stays alive until killed, so a test decides which
 * owners are dead, while back-dated folders stand for roots with no owner record. A sweep's
 * returned list is compared exactly, and the disk is then checked for what had to stay. The
 * remaining tests cover which record files are believed and how a recorded process is told from a
 * later one.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Veltrin/engine/ScratchOwnership.h"
#include "Veltrin/engine/ScratchRoots.h"
#include "VeltrinCore/base/UUID.h"
#include "VeltrinPlatform/system/ProcessTable.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// A child instance of the claimer program, named "Veltrin" like the application, holding a root.
class Instance {
  public:
    // Returns once the child has printed its root or closed its output. The claimer prints after
    // claiming, so a non-empty root() means the claim is complete. On failure root() stays empty,
    // which tests must check first.
    explicit Instance(const fs::path& folder) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            execl(VELTRIN_TEST_CLAIMER, "Veltrin", folder.c_str(), nullptr);
            // Reached only when execl fails. _exit skips the exit handlers and stream buffers
            // copied from the test process, which exit would run a second time.
            _exit(127);
        }
        // The parent must give up its own write end, or fgets would never see the end of the
        // output when the child dies without printing.
        close(pipeEnds[1]);
        FILE* output = fdopen(pipeEnds[0], "r");
        char line[4096] = {};
        if (output && std::fgets(line, sizeof line, output))
            root_ = std::string(line, std::strlen(line) - 1);
        if (output)
            std::fclose(output);
    }
    ~Instance() { kill9(); }

    void kill9() {
        // A pid of 0 or -1 would make kill signal a whole process group or every process it may
        // reach. Zeroing pid_ below also lets the destructor run harmlessly after an explicit
        // kill9.
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        // Waiting reaps the child, so no zombie still holds the pid when a sweep looks at it.
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    pid_t pid() const { return pid_; }
    const fs::path& root() const { return root_; }

  private:
    pid_t pid_ = 0;
    fs::path root_;
};

fs::perms permissionsOf(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::mask;
}

fs::path rootName() {
    return "Veltrin-" + randomUUID().string();
}

// A root as a crashed instance without an owner record leaves it, last changed `age` ago.
fs::path abandonedRoot(const fs::path& folder, std::time_t age, const fs::path& name = rootName()) {
    const auto root = folder / name;
    fs::create_directory(root);
    // Access and modification time, both set back by `age` seconds.
    const timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    utimensat(AT_FDCWD, root.c_str(), times, 0);
    return root;
}

// Sweeps with no root of its own to spare. The caller states whether another instance runs, so the
// answer doesn't depend on the machine's processes.
std::vector<fs::path> sweepNow(const fs::path& folder, bool anotherRunning) {
    return ScratchRoots::sweep(folder, std::nullopt, std::time(nullptr), anotherRunning);
}

TEST(ScratchRoots, ADeadInstancesRootIsSweptAndALiveOneKept) {
    testing::TemporaryFolder temporary;
    Instance live(temporary.path());
    Instance dead(temporary.path());
    ASSERT_FALSE(live.root().empty());
    ASSERT_FALSE(dead.root().empty());
    for (const auto* instance : {&live, &dead}) {
        EXPECT_EQ(permissionsOf(instance->root()), fs::perms::owner_all);
        EXPECT_EQ(permissionsOf(instance->root() / "owner.json"),
                  fs::perms::owner_read | fs::perms::owner_write);
        auto owner = ScratchRoots::recordedOwner(instance->root());
        ASSERT_TRUE(owner);
        EXPECT_EQ(owner->pid, instance->pid());
        EXPECT_TRUE(ScratchOwnership::isAlive(*owner));
    }
    EXPECT_TRUE(ScratchOwnership::anotherVeltrinRunning());

    dead.kill9();
    const auto mine = ScratchRoots::create(temporary.path());
    // result() blocks until the background sweep ends, so the disk checks below see its final
    // state.
    EXPECT_EQ(ScratchRoots::sweepInBackground(temporary.path(), mine).result(),
              std::vector<fs::path>{dead.root()});
    EXPECT_TRUE(fs::exists(mine / "owner.json"));
    EXPECT_TRUE(fs::exists(live.root() / "owner.json"));
    EXPECT_FALSE(fs::exists(dead.root()));
}

TEST(ScratchRoots, AnOwnerlessRootGoesAfterAnHourOnlyWhenNoOtherInstanceRuns) {
    testing::TemporaryFolder temporary;
    // Two hours and ten minutes, on either side of the one-hour limit. The first sweep must leave
    // even the old root, as another instance might own it.
    const auto old = abandonedRoot(temporary.path(), 7'200);
    const auto young = abandonedRoot(temporary.path(), 600);
    EXPECT_TRUE(sweepNow(temporary.path(), true).empty());
    EXPECT_EQ(sweepNow(temporary.path(), false), std::vector<fs::path>{old});
    EXPECT_TRUE(fs::exists(young));
}

TEST(ScratchRoots, TouchesNothingButRealRootsOfThisUser) {
    testing::TemporaryFolder temporary;
    testing::TemporaryFolder elsewhere;
    const auto lower = "Veltrin-" + randomUUID().string();
    std::string lowered = lower;
    for (auto& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto lowerCase = abandonedRoot(temporary.path(), 7'200, lowered);
    const auto named = abandonedRoot(temporary.path(), 7'200, "Veltrin-temp");
    const auto target = abandonedRoot(elsewhere.path(), 7'200);
    const auto link = temporary.path() / rootName();
    fs::create_directory_symlink(target, link);
    const auto kept = abandonedRoot(temporary.path(), 7'200);
    const auto foreign = abandonedRoot(temporary.path(), 7'200);
    // Only root can give a folder to another user. In an ordinary run `foreign` stays this user's
    // own abandoned root, and the sweep is expected to take it.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    }

    // The back-dated folders are past the hour and no other instance is reported, so neither age
    // nor a running instance is what spares them.
    const auto swept = ScratchRoots::sweep(temporary.path(), kept, std::time(nullptr), false);
    EXPECT_EQ(swept, geteuid() == 0 ? std::vector<fs::path>{} : std::vector<fs::path>{foreign});
    for (const auto& path : {lowerCase, named, link, target, kept}) {
        SCOPED_TRACE(path);
        // Looks at the entry itself, so the link counts as present without following it to its
        // target.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    }
}

TEST(ScratchRoots, OnlyAPlainSmallRecordNamesAnOwner) {
    testing::TemporaryFolder temporary;
    const auto root = abandonedRoot(temporary.path(), 0);
    ScratchRoots::claim(root);
    const auto mine = ScratchRoots::recordedOwner(root);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine, ScratchOwnership::current());

    const auto record = root / "owner.json";
    const auto bytes = testing::readFile(record);
    // Trailing spaces keep the JSON valid and bring the file to exactly 1,025 bytes, so its length
    // alone is the reason for refusal.
    testing::writeFile(record, bytes + std::string(1'025 - bytes.size(), ' '));
    EXPECT_EQ(ScratchRoots::recordedOwner(root), std::nullopt);
    fs::remove(record);
    testing::writeFile(temporary / "elsewhere.json", bytes);
    // The link leads to the same bytes that were accepted above, so being a link is what
    // disqualifies it.
    fs::create_symlink(temporary / "elsewhere.json", record);
    EXPECT_EQ(ScratchRoots::recordedOwner(root), std::nullopt);
}

TEST(ScratchOwnership, AnotherBootOrAnotherStartIsProvenGone) {
    auto me = *ScratchOwnership::current();
    EXPECT_TRUE(ScratchOwnership::isAlive(me));
    auto otherBoot = me;
    otherBoot.boot = "00000000-0000-4000-8000-000000000000";
    EXPECT_FALSE(ScratchOwnership::isAlive(otherBoot));
    // Same pid and boot but a start one second later, as when a pid is given to a new process.
    auto reused = me;
    reused.seconds += 1;
    EXPECT_FALSE(ScratchOwnership::isAlive(reused));
    EXPECT_EQ(ScratchOwnership::process(0), std::nullopt);
    // At 100 ticks per second a tick is 10,000 microseconds, so the recorded part must be a
    // multiple of that.
    EXPECT_EQ(me.microseconds % (1'000'000 / ProcessTable::ticksPerSecond()), 0)
        << "the start is whole clock ticks";
}

TEST(ScratchRoots, CreatingFailsClosed) {
    testing::TemporaryFolder temporary;
    EXPECT_EQ(testing::sentenceOf([&] { ScratchRoots::create(temporary / "missing"); }),
              ScratchSweep::rootUnavailable);
    const auto root = ScratchRoots::create(temporary.path());
    // A created root must carry a name the sweep recognises, or it could not be collected after a
    // crash.
    EXPECT_TRUE(ScratchSweep::isRootName(root.filename().string()));
    EXPECT_EQ(root.parent_path(), temporary.path());
}

}  // namespace
}  // namespace veltrin
