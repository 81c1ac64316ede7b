#include "Veltrin/app/HeadlessRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "TestSupport.h"
#include "Veltrin/engine/SaveEffects.h"
#include "VeltrinCore/base/SHA256.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/Publication.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// Veltrin without a display over a worker that answers at once by the file's name: "small"
// files are kept as they are, "slow" ones too, their time having run out, "refused" ones are
// refused, every other gets a 10-byte copy of its 1000 bytes.
class HeadlessRunTest : public ::testing::Test {
  protected:
    HeadlessRunTest() {
        fs::create_directories(folder / "tmp");
        const auto answer = [](const std::string& json) {
            return "printf '%s' '" + json + "' > \"$2\"\nexit 0\n";
        };
        testing::writeScript(
            worker,
            "dir=$(dirname \"$2\")\n"
            "if grep -q small \"$1\"; then\n" +
                answer(R"({"version":1,"outcome":"unchanged","message":"No smaller copy at )"
                       R"(this quality.","originalBytes":1000,"resultBytes":1000})") +
                "fi\nif grep -q slow \"$1\"; then\n" +
                answer(R"({"version":1,"outcome":"unchanged","message":"Original kept · ran out )"
                       R"(of time to check a smaller copy","originalBytes":1000,)"
                       R"("resultBytes":1000,"timeRanOut":true})") +
                "fi\nif grep -q refused \"$1\"; then\n" +
                answer(R"({"version":1,"outcome":"skipped","message":"This file is empty.",)"
                       R"("originalBytes":0,"resultBytes":0})") +
                "fi\n" + changes() + "head -c 10 /dev/zero > \"$dir/result.png\"\n" +
                answer(R"({"version":1,"outcome":"ready","message":"Smaller.",)"
                       R"("originalBytes":1000,"resultBytes":10,"artifact":"result.png",)"
                       R"("sourceDigest":")" +
                       sha256Hex({reinterpret_cast<const std::uint8_t*>(content.data()),
                                  content.size()}) +
                       R"("})"));
    }

    // While it compresses, the worker moves a "moved" original away and back, deletes a
    // "deleted" one and rewrites a "rewritten" one with other bytes of its size.
    static std::string changes() {
        return "input=$(sed -n 's/.*\"input\":\"\\([^\"]*\\)\".*/\\1/p' \"$1\")\n"
               // A change once the clock has moved on from the reading before the run.
               "case \"$input\" in\n"
               "*moved*) sleep 0.05; mv \"$input\" \"$input.away\"; mv \"$input.away\" "
               "\"$input\";;\n"
               "*deleted*) rm \"$input\";;\n"
               "*rewritten*) sleep 0.05; head -c 1000 /dev/zero | tr '\\0' o > \"$input\";;\n"
               "esac\n";
    }

    fs::path original(const std::string& name) {
        fs::create_directories((folder / name).parent_path());
        testing::writeFile(folder / name, content);
        return folder / name;
    }

    // Every original's content.
    static inline const std::string content = std::string(1000, 's');

    // Runs the files; the exit status, with the lines printed in `lines`.
    int run(const std::vector<fs::path>& files,
            SaveSession::Effects saving = SaveEffects::standard()) {
        QueueSetup setup;
        setup.saving = std::move(saving);
        setup.temporaryFolder = folder / "tmp";
        setup.worker = worker;
        setup.rules = ParallelRules::make(2, 1, 2'000'000'000);
        setup.laneCount = 2;
        setup.sweepsOldRoots = false;
        // The test's folder lies in the temporary folder, which counts as one the system empties.
        setup.saving.isTemporary = [](const fs::path&) { return false; };
        std::ostringstream out;
        const int status = HeadlessRun::run(files, out, setup);
        lines.clear();
        std::istringstream printed(out.str());
        for (std::string line; std::getline(printed, line);)
            lines.push_back(line);
        return status;
    }

    // The line of a file given as `given` whose copy was saved as `copy` in the test's folder.
    std::string savedLine(const fs::path& given, const std::string& copy) {
        return given.string() + ": a copy of 10 bytes instead of 1 KB (−99%), saved as " +
               (fs::canonical(folder.path()) / copy).string() + ".";
    }

    testing::TemporaryFolder folder;
    const fs::path worker = folder / "fake-worker";
    std::vector<std::string> lines;
};

// Without a window the list's limit serves no one: every file given gets its copy.
TEST_F(HeadlessRunTest, EveryFileGivenGetsItsCopyInTurnsOfTheListsSize) {
    std::vector<fs::path> files;
    for (int i = 0; i < 120; ++i)
        files.push_back(original("p" + std::to_string(i) + ".png"));
    EXPECT_EQ(run(files), HeadlessRun::everyFileDone);
    ASSERT_EQ(lines.size(), files.size());
    for (int i = 0; i < 120; ++i) {
        const auto name = "p" + std::to_string(i);
        EXPECT_EQ(lines[static_cast<std::size_t>(i)],
                  savedLine(files[static_cast<std::size_t>(i)], name + "-veltrin.png"));
        EXPECT_TRUE(fs::exists(folder / (name + "-veltrin.png"))) << name;
    }
}

// Only a file that got no copy it should have makes the run fail.
TEST_F(HeadlessRunTest, TheExitStatusSaysWhetherAnyFileGotNoCopy) {
    fs::create_directory(folder / "folder.png");
    const struct {
        const char* name;
        std::string file;
        int status;
        std::string said;  // after the name
    } cases[] = {
        {"a copy saved", "a.png", HeadlessRun::everyFileDone,
         ": a copy of 10 bytes instead of 1 KB (−99%), saved as " +
             (fs::canonical(folder.path()) / "a-veltrin.png").string() + "."},
        {"kept as it is, already small", "small.png", HeadlessRun::everyFileDone,
         ": Already small · Kept as it is: a PNG copy would barely be smaller."},
        {"kept as it is, its time having run out", "slow.png", HeadlessRun::someFileLeft,
         ": Left as is · Ran out of time to check a smaller copy."},
        {"refused", "refused.png", HeadlessRun::someFileLeft, ": Left as is · This file is empty."},
        {"missing", "missing.png", HeadlessRun::someFileLeft, ": this file does not exist."},
        {"a folder", "folder.png", HeadlessRun::someFileLeft, ": not a file Veltrin can compress."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file != "missing.png" && c.file != "folder.png")
            original(c.file);
        EXPECT_EQ(run({folder / c.file}), c.status);
        EXPECT_EQ(lines, std::vector<std::string>{(folder / c.file).string() + c.said});
    }
}

// Without a display too, an original is the one its copy was made from while its content is: one
// moved away and back while it was compressed gets its copy, one deleted meanwhile gets none
// and a line saying it is gone, one rewritten with other bytes gets none and the sentence of a
// changed original.
TEST_F(HeadlessRunTest, ACopyIsSavedWhileItsOriginalHoldsTheContentItWasMadeFrom) {
    const auto in = fs::canonical(folder.path()).string();
    const struct {
        const char* file;
        int status;
        std::string said;  // after the name
    } cases[] = {
        {"moved.png", HeadlessRun::everyFileDone,
         ": a copy of 10 bytes instead of 1 KB (−99%), saved as " + in + "/moved-veltrin.png."},
        {"deleted.png", HeadlessRun::someFileLeft,
         ": a copy of 10 bytes instead of 1 KB (−99%) was made but not saved: the original is "
         "no longer in " +
             in + "."},
        {"rewritten.png", HeadlessRun::someFileLeft,
         ": Failed · " + std::string(Refusals::sourceChanged)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(run({original(c.file)}), c.status);
        EXPECT_EQ(lines, std::vector<std::string>{(folder / c.file).string() + c.said});
    }
}

// Each file compressed once, however its name is spelled, and every name given gets its line in
// order: a name given again says which file it is. A name's bytes are kept, whatever they are,
// and each line is one line of UTF-8.
TEST_F(HeadlessRunTest, NamesAreCanonicalKeepTheirBytesAndPrintOnOneLine) {
    original("twice.png");
    original("bad\xff\xfe.png");
    original("two\nlines.png");
    fs::create_directory(folder / "sub");
    const auto first = folder / "twice.png";
    const auto again = folder / "." / "twice.png";
    const auto third = folder / "sub" / ".." / "twice.png";
    const std::string in = fs::canonical(folder.path()).string();
    EXPECT_EQ(run({first, folder / "bad\xff\xfe.png", again, folder / "two\nlines.png", third}),
              HeadlessRun::everyFileDone);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         savedLine(first, "twice-veltrin.png"),
                         folder.path().string() +
                             "/bad\\xff\\xfe.png: a copy of 10 bytes instead of 1 KB (−99%), "
                             "saved as " +
                             in + "/bad\\xff\\xfe-veltrin.png.",
                         again.string() + ": the same file as " + first.string() + ".",
                         folder.path().string() +
                             "/two\\nlines.png: a copy of 10 bytes instead of 1 KB (−99%), "
                             "saved as " +
                             in + "/two\\nlines-veltrin.png.",
                         third.string() + ": the same file as " + first.string() + ".",
                     }));
    for (const auto* copy :
         {"twice-veltrin.png", "bad\xff\xfe-veltrin.png", "two\nlines-veltrin.png"})
        EXPECT_TRUE(fs::exists(folder / copy)) << copy;
    EXPECT_FALSE(fs::exists(folder / "twice-veltrin-1.png"));
}

// Files of one name in several folders are told apart, each line beginning with the name as
// given, in the order given, refusals among the others.
TEST_F(HeadlessRunTest, EachLineBeginsWithTheNameAsGivenInTheOrderGiven) {
    const std::vector<fs::path> files = {original("a/x.png"), folder / "missing" / "x.png",
                                         original("refused/x.png"), original("c/x.png"),
                                         folder / "a"};
    EXPECT_EQ(run(files), HeadlessRun::someFileLeft);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         savedLine(files[0], "a/x-veltrin.png"),
                         files[1].string() + ": this file does not exist.",
                         files[2].string() + ": Left as is · This file is empty.",
                         savedLine(files[3], "c/x-veltrin.png"),
                         files[4].string() + ": not a file Veltrin can compress.",
                     }));
}

// A folder Veltrin may not write in keeps no copy, and the line says so of that folder, with no
// advice that needs a window.
TEST_F(HeadlessRunTest, ACopyTheOriginalsFolderRefusesIsNotSavedAndTheLineSaysWhere) {
    const auto photo = original("locked/a.png");
    const auto locked = fs::canonical(photo.parent_path());
    auto saving = SaveEffects::standard();
    // The folder as a user who may not write in it finds it (the tests may run as root).
    saving.isWritable = [locked, standard = saving.isWritable](const fs::path& folder) {
        return fs::canonical(folder) != locked && standard(folder);
    };
    saving.publish = [locked, standard = saving.publish](
                         const fs::path& artifact, const std::string& name, const fs::path& folder,
                         Publication::Naming naming) {
        if (fs::canonical(folder) == locked)
            throw VeltrinError(FailureKind::refusal, Publication::saveSentence(EACCES));
        return standard(artifact, name, folder, naming);
    };
    EXPECT_EQ(run({photo}, saving), HeadlessRun::someFileLeft);
    EXPECT_EQ(lines,
              std::vector<std::string>{photo.string() +
                                       ": a copy of 10 bytes instead of 1 KB (−99%) was made "
                                       "but not saved: Veltrin isn't allowed to write in " +
                                       locked.string() + "."});
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
}

// A folder on a read-only file system keeps no copy, and the line says that is why: a real
// read-only bind mount, where the system lets the tests make one.
TEST_F(HeadlessRunTest, ACopyOnAReadOnlyFileSystemIsNotSavedAndTheLineSaysSo) {
    const auto photo = original("shelf/a.png");
    const auto shelf = fs::canonical(photo.parent_path());
    const auto bound = folder / "bound";
    fs::create_directory(bound);
    const auto mounted = [&](const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    };
    if (!mounted("mount --bind '" + shelf.string() + "' '" + bound.string() + "'"))
        GTEST_SKIP() << "no bind mounts here";
    const bool readOnly = mounted("mount -o remount,bind,ro '" + bound.string() + "'");
    if (readOnly) {
        EXPECT_EQ(run({bound / "a.png"}), HeadlessRun::someFileLeft);
        EXPECT_EQ(lines,
                  std::vector<std::string>{(bound / "a.png").string() +
                                           ": a copy of 10 bytes instead of 1 KB (−99%) "
                                           "was made but not saved: the file system "
                                           "holding " +
                                           fs::canonical(bound).string() + " is read-only."});
    }
    EXPECT_TRUE(mounted("umount '" + bound.string() + "'"));
    if (!readOnly)
        GTEST_SKIP() << "no read-only mounts here";
    EXPECT_EQ(std::distance(fs::directory_iterator(shelf), fs::directory_iterator()), 1);
}

TEST_F(HeadlessRunTest, NoFilesIsAMistakeOfUse) {
    EXPECT_EQ(HeadlessRun::launch({}), HeadlessRun::noFiles);
}

}  // namespace
}  // namespace veltrin
