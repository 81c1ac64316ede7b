#include "VeltrinPlatform/files/SourceFacts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "TestSupport.h"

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

TEST(SourceFacts, OnlyTheSameFileWithItsContentUntouchedIsStillTheSource) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&, const FileTime&)> change;
        bool same;
        // The change leaves a file of the original's size and modification time at its place,
        // so only the inode, or its change time, can tell it apart.
        bool keepsSizeAndDate = false;
    } cases[] = {
        {"untouched", [](const fs::path&, const FileTime&) {}, true},
        {"read", [](const fs::path& file, const FileTime&) { testing::readFile(file); }, true},
        {"rewritten in place with its date set back",
         [](const fs::path& file, const FileTime& modified) {
             rewriteInPlace(file, "other content", modified);
         },
         false, true},
        {"replaced by another file of the same size and date",
         [](const fs::path& file, const FileTime& modified) {
             const auto other = file.parent_path() / "other";
             testing::writeFile(other, "other content");
             rewriteInPlace(other, "other content", modified);
             fs::rename(other, file);
         },
         false, true},
        {"deleted", [](const fs::path& file, const FileTime&) { fs::remove(file); }, false},
        {"replaced by a link to itself",
         [](const fs::path& file, const FileTime&) {
             const auto kept = file.parent_path() / "kept";
             fs::rename(file, kept);
             fs::create_symlink(kept, file);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder folder;
        const auto file = folder / "original.mp4";
        testing::writeFile(file, "first content");
        const auto before = SourceFacts::of(file);
        EXPECT_TRUE(before.isRegularFile);
        EXPECT_EQ(before.identity.bytes, 13);
        // The clock's tick must pass for a change time to differ on every file system.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.change(file, before.identity.modified);
        if (c.keepsSizeAndDate) {
            const auto after = SourceFacts::of(file).identity;
            EXPECT_EQ(after.bytes, before.identity.bytes);
            EXPECT_EQ(after.modified, before.identity.modified);
        }
        EXPECT_EQ(SourceFacts::stillAt(file, before.identity), c.same);
    }
}

}  // namespace
}  // namespace veltrin
