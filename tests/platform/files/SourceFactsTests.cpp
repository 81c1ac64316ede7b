#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "TestSupport.h"
#include "VeltrinWorker/job/WorkingCopy.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// Writes `bytes` over the start of the file without truncating it, then sets its modification
// time back to `modified`: the same size and date, only the inode's change time moves.
void rewriteInPlace(const fs::path& file, const std::string& bytes, const timespec& modified) {
    const int descriptor = open(file.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(SourceFacts, ASameSizedRewriteWithItsDateSetBackIsAChange) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&, const timespec&)> change;
        bool same;
    } cases[] = {
        {"untouched", [](const fs::path&, const timespec&) {}, true},
        {"read", [](const fs::path& file, const timespec&) { testing::readFile(file); }, true},
        {"rewritten in place",
         [](const fs::path& file, const timespec& modified) {
             rewriteInPlace(file, "other content", modified);
         },
         false},
        {"replaced by another file",
         [](const fs::path& file, const timespec& modified) {
             const auto other = file.parent_path() / "other";
             testing::writeFile(other, "other content");
             rewriteInPlace(other, "other content", modified);
             fs::rename(other, file);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder folder;
        const auto file = folder / "original.mp4";
        testing::writeFile(file, "first content");
        const auto before = SourceFacts::of(file);
        // The clock's tick must pass for a change time to differ on every file system.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.change(file, before.modified);
        const auto after = SourceFacts::of(file);
        EXPECT_EQ(after.bytes, before.bytes);
        EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
        EXPECT_EQ(after.sameContentAs(before), c.same);
    }
}

}  // namespace
}  // namespace veltrin
