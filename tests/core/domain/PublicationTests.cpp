/*
 * Checks how a finished copy is named, how it is placed in a folder without replacing anything,
 * and which sentence a failure turns into. Saves run in real temporary folders, through the real
 * file system or a wrapper that makes chosen steps fail, which exposes the path from staging a
 * file to claiming a free name by rename, link or exclusive copy. Tests that need another user or
 * a small volume skip themselves where the system does not allow it. The rest cover the name
 * length limit, nested errors and the low-space threshold.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/DiskSpace.h"
#include "VeltrinCore/domain/Publication.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/PosixFileSystem.h"
#include "VeltrinPlatform/system/RandomUUID.h"
#include "VeltrinPlatform/system/SystemMeasures.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using Publication::Naming;
using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

// The real file system, except that chosen operations fail with a chosen errno; counts calls.
class FailingFileSystem : public FileSystem {
  public:
    // Keyed by the names passed to answer: stage, copy, rename and link. An operation without an
    // entry runs for real.
    std::map<std::string, int> failures;
    std::map<std::string, int> calls;
    // Left empty, it stands for a volume whose free space is unknown.
    std::optional<std::int64_t> available;

    // Staging and claiming use the same call and are told apart by the target's name, so a test
    // can fail or count one without touching the other.
    int copyExclusive(const fs::path& from, const fs::path& to, mode_t mode) override {
        // The first exclusive copy stages the artifact; only later ones claim a name.
        const auto name = to.filename().string().starts_with(".veltrin-") ? "stage" : "copy";
        return answer(name, [&] { return realFileSystem().copyExclusive(from, to, mode); });
    }
    int renameNoReplace(const fs::path& from, const fs::path& to) override {
        return answer("rename", [&] { return realFileSystem().renameNoReplace(from, to); });
    }
    int hardLink(const fs::path& from, const fs::path& to) override {
        return answer("link", [&] { return realFileSystem().hardLink(from, to); });
    }
    // Neither counted nor made to fail, so cleaning up the staging file still works after an
    // injected failure.
    int unlink(const fs::path& path) override { return realFileSystem().unlink(path); }
    std::optional<std::int64_t> availableBytes(const fs::path&) override { return available; }

  private:
    template <typename Operation>
    int answer(const std::string& name, Operation operation) {
        // Counted before the outcome is decided, so failed attempts show in the totals as well. An
        // injected failure returns its errno value without running the operation, leaving the disk
        // untouched.
        ++calls[name];
        auto failure = failures.find(name);
        return failure == failures.end() ? operation() : failure->second;
    }
};

std::string sentenceOfSave(const fs::path& artifact, const fs::path& folder,
                           FileSystem& fileSystem = realFileSystem()) {
    // Only a VeltrinError becomes a sentence. Any other exception escapes and fails the test.
    try {
        Publication::save(artifact, "holiday.png", folder, Naming::besideOriginal, fileSystem,
                          randomUUID());
    } catch (const VeltrinError& error) {
        return error.sentence();
    }
    return "(saved)";
}

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int index = 0; index < count; ++index)
        text += piece;
    return text;
}

class PublicationSave : public ::testing::Test {
  protected:
    // Must stay the first member: the paths below are built from it, and members are initialized
    // in the order of declaration.
    TemporaryFolder folder;
    fs::path scratch = folder / "scratch";
    fs::path destination = folder / "photos";
    fs::path artifact = scratch / "result.webp";

    void SetUp() override {
        fs::create_directories(scratch);
        fs::create_directories(destination);
        writeFile(artifact, "RIFF-copy-bytes");
    }
};

// Attempt 0 carries no number, and later attempts put theirs last, after the -veltrin mark if
// there is one. Only the last extension is replaced, so holiday.photo.png keeps "holiday.photo",
// and the source's folder is dropped.
TEST(Publication, CopyName) {
    struct Case {
        const char* source;
        const char* extension;
        int attempt;
        Naming naming;
        const char* expected;
    } cases[] = {
        {"holiday.png", "webp", 0, Naming::besideOriginal, "holiday-veltrin.webp"},
        {"holiday.png", "webp", 3, Naming::besideOriginal, "holiday-veltrin-3.webp"},
        {"holiday.png", "webp", 0, Naming::originalName, "holiday.webp"},
        {"holiday.png", "webp", 2, Naming::originalName, "holiday-2.webp"},
        {"/Users/jane/holiday.photo.png", "png", 0, Naming::besideOriginal,
         "holiday.photo-veltrin.png"},
        {"holiday.png", "", 1, Naming::besideOriginal, "holiday-veltrin-1"},
        {"README", "pdf", 0, Naming::besideOriginal, "README-veltrin.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Publication::copyName(c.source, c.extension, c.attempt, c.naming), c.expected);
    }
}

// The stem is measured in its written or its decomposed form, whichever is longer. 121 precomposed
// letters would fit 242 bytes as written, but they take 3 bytes each when decomposed, so 80 remain
// (240 bytes; 81 would need 243). A letter whose accents alone exceed the limit cannot be split,
// and the name falls back to "copy".
TEST(Publication, LongNamesAreCutAtCharacterBoundaries) {
    const std::string decomposed = "e\xCC\x81";  // e + combining acute: 3 bytes
    const std::string precomposed = "\xC3\xA9";  // é: 2 bytes, 3 when decomposed
    const std::string ohm = "\xE2\x84\xA6";      // ohm sign: 3 bytes, 2 when decomposed
    struct Case {
        const char* name;
        std::string source;
        std::string expected;
    } cases[] = {
        // 255 - "-veltrin.webp" leaves 242 bytes: 80 whole letters of 3 bytes.
        {"decomposed", repeated(decomposed, 100) + ".png",
         repeated(decomposed, 80) + "-veltrin.webp"},
        {"precomposed counts decomposed", repeated(precomposed, 100) + ".png",
         repeated(precomposed, 80) + "-veltrin.webp"},
        {"counted as written where that is longer", repeated(ohm, 100) + ".png",
         repeated(ohm, 80) + "-veltrin.webp"},
        {"not one character fits", "e" + repeated("\xCC\x81", 150) + ".png", "copy-veltrin.webp"},
        {"exactly at the limit", std::string(242, 'a') + ".png",
         std::string(242, 'a') + "-veltrin.webp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Publication::copyName(c.source, "webp", 0, Naming::besideOriginal), c.expected);
    }
}

TEST_F(PublicationSave, NeverReplacesAFileAndLeavesNoStagingFile) {
    // Occupies the name of attempt 0, so the three rounds must end at 1, 2 and 3.
    writeFile(destination / "holiday-veltrin.webp", "earlier copy");
    std::vector<std::string> saved;
    for (int round = 0; round < 3; ++round) {
        auto path = Publication::save(artifact, "holiday.png", destination, Naming::besideOriginal,
                                      realFileSystem(), randomUUID());
        saved.push_back(path.filename().string());
        EXPECT_EQ(readFile(path), "RIFF-copy-bytes");
    }
    EXPECT_EQ(saved, (std::vector<std::string>{"holiday-veltrin-1.webp", "holiday-veltrin-2.webp",
                                               "holiday-veltrin-3.webp"}));
    EXPECT_EQ(readFile(destination / "holiday-veltrin.webp"), "earlier copy");
    // Comparing the whole set of names also catches a staging file left beside the copies.
    EXPECT_EQ(testing::namesIn(destination),
              (std::set<std::string>{"holiday-veltrin.webp", "holiday-veltrin-1.webp",
                                     "holiday-veltrin-2.webp", "holiday-veltrin-3.webp"}));
    // Saving copies the artifact instead of moving it, which is what lets every round start from
    // the same file.
    EXPECT_EQ(readFile(artifact), "RIFF-copy-bytes");
}

TEST_F(PublicationSave, LongDecomposedNameIsAcceptedByTheFileSystem) {
    // The long name is only passed as text; no source file of that name is created. The result
    // takes 80 × 3 + 13 = 253 bytes.
    const std::string source = repeated("a\xCC\x88", 100) + ".png";  // 300 bytes of ä
    auto path = Publication::save(artifact, source, destination, Naming::besideOriginal,
                                  realFileSystem(), randomUUID());
    const auto name = path.filename().string();
    EXPECT_LE(name.size(), Publication::nameByteLimit);
    EXPECT_EQ(name, repeated("a\xCC\x88", 80) + "-veltrin.webp");
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(PublicationSave, FallsBackToLinkThenCopyAndKeepsTheMethodReached) {
    writeFile(destination / "holiday-veltrin.webp", "earlier copy");
    FailingFileSystem linkOnly;
    // EINVAL here, like EOPNOTSUPP below, means that the volume lacks this kind of rename. It
    // leads to the next method instead of ending the save.
    linkOnly.failures["rename"] = EINVAL;
    auto linked = Publication::save(artifact, "holiday.png", destination, Naming::besideOriginal,
                                    linkOnly, randomUUID());
    EXPECT_EQ(linked.filename(), "holiday-veltrin-1.webp");
    // Rename is tried once and then given up for the whole save. Link runs twice: the plain name
    // is taken by the earlier copy, and the name with 1 is free.
    EXPECT_EQ(linkOnly.calls["rename"], 1);
    EXPECT_EQ(linkOnly.calls["link"], 2);

    FailingFileSystem copyOnly;
    copyOnly.failures["rename"] = EOPNOTSUPP;
    copyOnly.failures["link"] = EPERM;
    auto copied = Publication::save(artifact, "holiday.png", destination, Naming::besideOriginal,
                                    copyOnly, randomUUID());
    EXPECT_EQ(copied.filename(), "holiday-veltrin-2.webp");
    EXPECT_EQ(copyOnly.calls["rename"], 1);
    EXPECT_EQ(copyOnly.calls["link"], 1);
    // The plain name and 1 are taken by now, so the third exclusive copy succeeds with 2.
    EXPECT_EQ(copyOnly.calls["copy"], 3);
    EXPECT_EQ(readFile(copied), "RIFF-copy-bytes");
    // The saved copy must stay writable for its owner on the copy path too.
    EXPECT_EQ((fs::status(copied).permissions() & fs::perms::owner_write), fs::perms::owner_write);
    EXPECT_EQ(testing::namesIn(destination).size(), 3u);
}

// The EEXIST row makes every name look taken, so the search for a free one has to end by itself
// with its own sentence.
TEST_F(PublicationSave, FailuresGiveTheirSentenceAndLeaveNothingBehind) {
    struct Case {
        const char* operation;
        int failure;
        const char* sentence;
    } cases[] = {
        {"stage", ENOSPC, Refusals::saveDiskFull},  {"stage", EDQUOT, Refusals::saveDiskFull},
        {"stage", EROFS, Refusals::saveNotAllowed}, {"rename", EACCES, Refusals::saveNotAllowed},
        {"rename", EIO, Refusals::saveFailed},      {"rename", EEXIST, Refusals::saveNamesTaken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.failure));
        FailingFileSystem failing;
        failing.failures[c.operation] = c.failure;
        EXPECT_EQ(sentenceOfSave(artifact, destination, failing), c.sentence);
        // When rename fails the staging file already exists in the destination, so an empty folder
        // shows that it was removed.
        EXPECT_TRUE(testing::namesIn(destination).empty());
    }
}

TEST_F(PublicationSave, UnwritableFolderAsAnUnprivilegedUser) {
    // Root is needed to switch user, yet root itself is not stopped by permission bits, so the
    // save has to run in a child with another user id.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    // The other user must be able to reach the artifact. Only the destination refuses writing, so
    // the failure can come from nowhere else.
    fs::permissions(folder.path(), fs::perms(0755));
    fs::permissions(scratch, fs::perms(0755));
    fs::permissions(destination, fs::perms(0555));
    // The child has its own memory after the fork, so its sentence comes back through a pipe.
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        const gid_t nobody = 65534;
        // Groups go first and the user id last: once the user id is given up, the process may no
        // longer change its groups.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(2);
        auto sentence = sentenceOfSave(artifact, destination);
        auto written = write(channel[1], sentence.data(), sentence.size());
        // _exit ends the child without running the exit handlers and destructors it inherited, so
        // it does not tear down the fixture that the parent still uses.
        _exit(written == static_cast<ssize_t>(sentence.size()) ? 0 : 3);
    }
    // The parent's own write end has to be closed, or the read loop below would never see the end
    // of the data.
    close(channel[1]);
    std::string sentence;
    char buffer[512];
    for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;)
        sentence.append(buffer, static_cast<std::size_t>(count));
    close(channel[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, so the child cannot block on a full pipe while the
    // parent waits for it.
    waitpid(child, &status, 0);
    // Exit code 2 means that the user could not be changed, 3 that the sentence was not written in
    // full.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(sentence, Refusals::saveNotAllowed);
    EXPECT_TRUE(testing::namesIn(destination).empty());
}

TEST_F(PublicationSave, ArtifactLargerThanTheFreeSpaceOfASmallVolume) {
    if (mount("tmpfs", destination.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // 1 MiB against a 64 KiB volume. The artifact lies in scratch, outside the mount, so only the
    // copy runs out of space.
    writeFile(artifact, std::string(1 << 20, 'x'));
    EXPECT_EQ(sentenceOfSave(artifact, destination), Refusals::saveDiskFull);
    EXPECT_TRUE(testing::namesIn(destination).empty());
    auto free = DiskSpace::available(destination, realFileSystem());
    EXPECT_TRUE(free && *free <= 65536);
    EXPECT_TRUE(DiskSpace::isNearlyFull(destination, realFileSystem()));
    // Unmounted before the fixture removes its folder. The checks above are EXPECTs, which do not
    // return early, so this line is reached even when one fails. MNT_DETACH also works while the
    // volume is busy.
    umount2(destination.c_str(), MNT_DETACH);
}

// An error wrapping `depth - 1` others, the innermost carrying `code`.
std::exception_ptr chainOf(int depth, int code) {
    try {
        // The depth must be at least 1, where the recursion ends. Deeper levels rethrow the inner
        // chain so that it is the exception being handled when throw_with_nested captures it.
        // Depth 3 gives "level 3" around "level 2" around the SystemError.
        if (depth == 1)
            throw SystemError(code, "Could not write", "/x");
        std::rethrow_exception(chainOf(depth - 1, code));
    } catch (...) {
        if (depth == 1)
            return std::current_exception();
        try {
            std::throw_with_nested(std::runtime_error("level " + std::to_string(depth)));
        } catch (...) {
            return std::current_exception();
        }
    }
}

// The chain is read eight errors deep. A code at depth 8 still decides the sentence; at depth 9 it
// goes unseen, so even EACCES ends in the general saveFailed.
TEST(Publication, SaveSentenceReadsTheChainOfCauses) {
    EXPECT_TRUE(DiskSpace::isOutOfSpace(chainOf(8, ENOSPC)));
    EXPECT_FALSE(DiskSpace::isOutOfSpace(chainOf(9, ENOSPC)));
    EXPECT_EQ(Publication::saveSentence(chainOf(8, EDQUOT)), Refusals::saveDiskFull);
    EXPECT_EQ(Publication::saveSentence(chainOf(3, EROFS)), Refusals::saveNotAllowed);
    EXPECT_EQ(Publication::saveSentence(chainOf(1, EIO)), Refusals::saveFailed);
    EXPECT_EQ(Publication::saveSentence(chainOf(9, EACCES)), Refusals::saveFailed);
    // The standard library's own error type is understood as well, not just SystemError.
    auto filesystemError = std::make_exception_ptr(
        fs::filesystem_error("copy", std::make_error_code(std::errc::permission_denied)));
    EXPECT_EQ(Publication::saveSentence(filesystemError), Refusals::saveNotAllowed);
    EXPECT_EQ(Publication::saveSentence(std::make_exception_ptr(std::runtime_error("?"))),
              Refusals::saveFailed);
    struct Case {
        int code;
        const char* sentence;
    } cases[] = {{ENOSPC, Refusals::saveDiskFull},   {EDQUOT, Refusals::saveDiskFull},
                 {EACCES, Refusals::saveNotAllowed}, {EPERM, Refusals::saveNotAllowed},
                 {EROFS, Refusals::saveNotAllowed},  {EIO, Refusals::saveFailed}};
    for (const auto& c : cases)
        EXPECT_EQ(Publication::saveSentence(c.code), c.sentence) << c.code;
}

TEST(DiskSpace, NearlyFull) {
    FailingFileSystem volume;
    // Unknown free space does not count as nearly full, so a volume that cannot be measured raises
    // no warning.
    EXPECT_FALSE(DiskSpace::isNearlyFull("/", volume));
    // The threshold itself is not nearly full; one byte less is.
    volume.available = DiskSpace::fullBelowBytes - 1;
    EXPECT_TRUE(DiskSpace::isNearlyFull("/", volume));
    volume.available = DiskSpace::fullBelowBytes;
    EXPECT_FALSE(DiskSpace::isNearlyFull("/", volume));
    EXPECT_EQ(DiskSpace::available("/no/such/volume/path", realFileSystem()), std::nullopt);
    EXPECT_FALSE(DiskSpace::isNearlyFull("/no/such/volume/path", realFileSystem()));
    // value_or(0) makes an unknown amount fail this check instead of dereferencing an empty
    // optional.
    EXPECT_GT(DiskSpace::available("/", realFileSystem()).value_or(0), 0);
}

}  // namespace
}  // namespace veltrin
