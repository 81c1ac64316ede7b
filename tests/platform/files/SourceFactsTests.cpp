#include "VeltrinPlatform/files/SourceFacts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "TestSupport.h"
#include "VeltrinPlatform/files/FileDigest.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// Writes `bytes` over the start of the file without truncating it, then sets its modification
// time back to `modified`: the same size and date, only the inode's change time moves.
void rewriteInPlace(const fs::path& file, const std::string& bytes, const FileTime& modified) {
    const int descriptor = open(file.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);
    const timespec times[2] = {{0, UTIME_OMIT}, {modified.seconds, modified.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A look tells what is at the original's place without reading it; reading it tells whether
// it holds the content read before. A file is the original while it holds that content, whatever
// its times or inode say; the identity alone settles only a file left untouched.
TEST(SourceFacts, TheOriginalIsTheFileWithItsContent) {
    using Verdict = SourceCheck::Verdict;
    struct Case {
        const char* name;
        std::function<void(const fs::path&, const FileTime&)> change;
        Verdict looked;  // by the look alone
        Verdict read;    // once its content is read
        // The change leaves a file of the original's size and modification time at its place,
        // so only the inode, or its change time, can tell it apart.
        bool keepsSizeAndDate = false;
    } cases[] = {
        {"untouched", [](const fs::path&, const FileTime&) {}, Verdict::same, Verdict::same},
        {"read", [](const fs::path& file, const FileTime&) { testing::readFile(file); },
         Verdict::same, Verdict::same},
        {"given new permissions",
         [](const fs::path& file, const FileTime&) { fs::permissions(file, fs::perms(0600)); },
         Verdict::unsettled, Verdict::same, true},
        {"moved away and back",
         [](const fs::path& file, const FileTime&) {
             fs::rename(file, file.string() + ".away");
             fs::rename(file.string() + ".away", file);
         },
         Verdict::unsettled, Verdict::same, true},
        {"rewritten in place with its date set back",
         [](const fs::path& file, const FileTime& modified) {
             rewriteInPlace(file, "other content", modified);
         },
         Verdict::unsettled, Verdict::changed, true},
        {"replaced by another file of the same size and date",
         [](const fs::path& file, const FileTime& modified) {
             const auto other = file.parent_path() / "other";
             testing::writeFile(other, "other content");
             rewriteInPlace(other, "other content", modified);
             fs::rename(other, file);
         },
         Verdict::unsettled, Verdict::changed, true},
        {"replaced by a copy of itself",
         [](const fs::path& file, const FileTime&) {
             fs::copy_file(file, file.string() + ".copy");
             fs::rename(file.string() + ".copy", file);
         },
         Verdict::unsettled, Verdict::same},
        {"deleted", [](const fs::path& file, const FileTime&) { fs::remove(file); },
         Verdict::missing, Verdict::missing},
        {"replaced by a link to itself",
         [](const fs::path& file, const FileTime&) {
             const auto kept = file.parent_path() / "kept";
             fs::rename(file, kept);
             fs::create_symlink(kept, file);
         },
         Verdict::missing, Verdict::missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder folder;
        const auto file = folder / "original.mp4";
        testing::writeFile(file, "first content");
        const auto before = SourceFacts::content(file);
        ASSERT_EQ(before.kind, SourceLook::Kind::file);
        EXPECT_EQ(before.identity.bytes, 13);
        EXPECT_EQ(before.digest, fileSHA256Hex(file));
        EXPECT_EQ(SourceFacts::look(file).digest, std::nullopt);
        // The clock's tick must pass for a change time to differ on every file system.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.change(file, before.identity.modified);
        if (c.keepsSizeAndDate) {
            const auto after = SourceFacts::of(file).identity;
            EXPECT_EQ(after.bytes, before.identity.bytes);
            EXPECT_EQ(after.modified, before.identity.modified);
        }
        EXPECT_EQ(SourceCheck::judge(before.identity, before.digest, SourceFacts::look(file)),
                  c.looked);
        EXPECT_EQ(SourceCheck::judge(before.identity, before.digest, SourceFacts::content(file)),
                  c.read);
    }
}

// What this user may not reach or read is unreadable, not gone; the reading of a file it may
// read is not held up by a pipe put in its place.
TEST(SourceFacts, APlaceThatCannotBeReachedOrReadIsUnreadable) {
    testing::TemporaryFolder folder;
    fs::create_directories(folder / "closed");
    testing::writeFile(folder / "closed" / "a.png", "content");
    testing::writeFile(folder / "locked.png", "content");
    fs::permissions(folder.path(), fs::perms(0755));
    fs::permissions(folder / "closed", fs::perms::none);
    fs::permissions(folder / "locked.png", fs::perms::none);
    ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0644), 0);
    {
        const testing::UnprivilegedFiles unprivileged;
        EXPECT_EQ(SourceFacts::look(folder / "closed" / "a.png").kind,
                  SourceLook::Kind::unreadable);
        EXPECT_EQ(SourceFacts::content(folder / "closed" / "a.png").kind,
                  SourceLook::Kind::unreadable);
        EXPECT_EQ(SourceFacts::look(folder / "locked.png").kind, SourceLook::Kind::file);
        EXPECT_EQ(SourceFacts::content(folder / "locked.png").kind, SourceLook::Kind::unreadable);
        EXPECT_EQ(SourceFacts::content(folder / "pipe.png").kind, SourceLook::Kind::notAFile);
        EXPECT_EQ(SourceFacts::content(folder / "gone.png").kind, SourceLook::Kind::absent);
        EXPECT_EQ(SourceFacts::look(folder / "locked.png" / "a.png").kind,
                  SourceLook::Kind::absent);
    }
    fs::permissions(folder / "closed", fs::perms::owner_all);
}

}  // namespace
}  // namespace veltrin
