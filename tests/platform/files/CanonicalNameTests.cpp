/*
 * Checks that canonicalName gives one file the same absolute name however its path is spelled.
 * Dots, climbs, doubled slashes and linked folders are resolved, while a link in the last place
 * keeps its own name. Missing files and folders get a name too instead of an error.
 */
#include "VeltrinPlatform/files/CanonicalName.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

TEST(CanonicalName, OneFileHasOneNameHoweverItIsWritten) {
    testing::TemporaryFolder temporary;
    // The temporary folder may itself be reached through a link. canonicalName resolves linked
    // folders, so the expected names must start from the resolved folder.
    const auto folder = fs::canonical(temporary.path());
    fs::create_directories(folder / "photos" / "sub");
    fs::create_directory_symlink(folder / "photos", folder / "album");
    testing::writeFile(folder / "photos" / "a.jpg", "x");
    fs::create_symlink(folder / "photos" / "a.jpg", folder / "photos" / "link.jpg");
    const struct {
        const char* name;
        fs::path given;
        fs::path canonical;
    } cases[] = {
        {"plain", folder / "photos" / "a.jpg", folder / "photos" / "a.jpg"},
        {"with a dot", folder / "photos" / "." / "a.jpg", folder / "photos" / "a.jpg"},
        {"with a climb", folder / "photos" / "sub" / ".." / "a.jpg", folder / "photos" / "a.jpg"},
        {"doubled slashes", folder.string() + "//photos//a.jpg", folder / "photos" / "a.jpg"},
        {"through a linked folder", folder / "album" / "a.jpg", folder / "photos" / "a.jpg"},
        {"a link keeps its name", folder / "photos" / "link.jpg", folder / "photos" / "link.jpg"},
        {"missing", folder / "photos" / "." / "gone.jpg", folder / "photos" / "gone.jpg"},
        {"in a missing folder", folder / "none" / "." / "gone.jpg", folder / "none" / "gone.jpg"},
        {"a folder with its slash", folder.string() + "/photos/", folder / "photos"},
        {"not UTF-8", folder / "photos" / "." / "bad\xff.jpg", folder / "photos" / "bad\xff.jpg"},
        {"a newline", folder / "photos" / "two\nlines.jpg", folder / "photos" / "two\nlines.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canonicalName(c.given), c.canonical);
    }
    // Relative names are taken from the current folder, which belongs to the whole process. It is
    // put back afterwards so that other tests are not left in a folder about to be removed.
    const auto current = fs::current_path();
    fs::current_path(folder / "photos");
    EXPECT_EQ(canonicalName("a.jpg"), folder / "photos" / "a.jpg");
    EXPECT_EQ(canonicalName("./a.jpg"), folder / "photos" / "a.jpg");
    fs::current_path(current);
}

}  // namespace
}  // namespace veltrin
