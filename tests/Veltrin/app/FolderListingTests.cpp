/*
 * Checks how FolderListing orders names and what it reads from a folder. The first test compares
 * pairs of names with no disk involved; the second builds a real temporary folder, reads it with a
 * filter for .png names and compares the whole result, order included, with entries built from the
 * file system's own answers.
 */
#include "Veltrin/app/FolderListing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "TestSupport.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

TEST(FolderListing, SortsNamesAsPeopleDo) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"photo 2", "photo 10"},   {"Photo 2", "photo 10"}, {"a", "B"},
        {"img9.png", "img10.png"}, {"img", "img2"},         {"2024-1-5", "2024-01-06"},
        {"photo 02", "photo 3"},   {"Abc", "abc"},          {"x 99999999999999999999", "x y"},
        {"file.png", "file1.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " < " + c.after);
        // Asked both ways round, so a pair that merely ties fails too: "Abc" and "abc" need a
        // fixed order, and the twenty nines, too large for 64 bits, must still sort before a
        // letter.
        EXPECT_TRUE(FolderListing::sortsBefore(c.before, c.after));
        EXPECT_FALSE(FolderListing::sortsBefore(c.after, c.before));
    }
}

// Folders first, then the files accepted, each as people sort them; hidden entries, pipes and
// broken links never, and links as what they lead to.
TEST(FolderListing, ListsFoldersThenAcceptedFiles) {
    testing::TemporaryFolder folder;
    for (const auto* name : {"b 10", "B 9", ".hidden"})
        fs::create_directory(folder / name);
    for (const auto* name : {"x.png", "y.txt", ".z.png", "a.png"})
        testing::writeFile(folder / name, "x");
    // Named .png so that the filter would accept it and only its kind can keep it out.
    ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink(folder / "x.png", folder / "link.png");
    fs::create_symlink(folder / "b 10", folder / "linked folder");
    fs::create_symlink(folder / "gone.png", folder / "broken.png");

    const auto listed = FolderListing::read(
        folder.path(), [](const QString& name) { return name.endsWith(".png"); });
    ASSERT_TRUE(listed.has_value());
    // Each with what it leads to: a file's size, and when it last changed.
    const auto entry = [&](const char* name, bool isFolder) {
        const auto path = folder / name;
        // file_clock may count from another epoch than the Unix one QDateTime expects.
        const auto since = std::chrono::file_clock::to_sys(fs::last_write_time(path));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(since.time_since_epoch());
        // Every file here holds the single byte "x", hence size 1, links included.
        return FolderListing::Entry{name, path, isFolder, isFolder ? 0 : 1,
                                    QDateTime::fromMSecsSinceEpoch(ms.count())};
    };
    std::vector<FolderListing::Entry> expected;
    for (const auto* name : {"B 9", "b 10", "linked folder"})
        expected.push_back(entry(name, true));
    for (const auto* name : {"a.png", "link.png", "x.png"})
        expected.push_back(entry(name, false));
    EXPECT_EQ(*listed, expected);

    // A path that is no folder gives no list at all, which differs from an empty one.
    EXPECT_EQ(FolderListing::read(folder / "x.png", [](const QString&) { return true; }),
              std::nullopt);
}

}  // namespace
}  // namespace veltrin
