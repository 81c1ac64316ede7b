/*
 * Round-trips RGBA pixels through binary PPM files and pins down the exact bytes written, which
 * headers are accepted when reading, and the errors raised. `write` drops the alpha byte and
 * `read` fills it in as 255, so a round trip keeps the colours but not the transparency. The
 * failing write runs in a forked child, because it needs process-wide limits that must not touch
 * the other tests.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace veltrin {
namespace {

TEST(PPMFile, WriteThenReadGivesTheRGBWithOpaqueAlpha) {
    testing::TemporaryFolder scratch;
    // The alphas 9, 0 and 128 differ on purpose: none of them may reach the file, and each must
    // come back as 255.
    std::vector<std::uint8_t> rgba{1, 2, 3, 9, 4, 5, 6, 0, 7, 8, 9, 128};
    PPMFile::write(rgba, 3, 1, scratch / "a.ppm");
    // The escapes are octal, so \10 and \11 are the bytes 8 and 9.
    EXPECT_EQ(testing::readFile(scratch / "a.ppm"),
              std::string("P6\n3 1\n255\n\1\2\3\4\5\6\7\10\11"));
    auto pixels = PPMFile::read(scratch / "a.ppm", 3, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.pixels().begin(), pixels.pixels().end()),
              (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}));
}

TEST(PPMFile, ReadsOnlyTheExactHeaderAndEnoughPixels) {
    testing::TemporaryFolder scratch;
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"exact", "P6\n1 1\n255\nabc", true},
        {"extra bytes after the last row", "P6\n1 1\n255\nabcdef", true},
        {"two spaces", "P6\n1  1\n255\nabc", false},
        {"comment line", "P6\n# made here\n1 1\n255\nabc", false},
        {"other size", "P6\n2 1\n255\nabcdef", false},
        {"short pixels", "P6\n1 1\n255\nab", false},
        {"16-bit", "P6\n1 1\n65535\nabcdef", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(scratch / "p.ppm", c.bytes);
        auto sentence = testing::sentenceOf([&] { PPMFile::read(scratch / "p.ppm", 1, 1); });
        EXPECT_EQ(sentence, c.accepted ? "" : "Output image validation failed.");
    }
    EXPECT_THROW(PPMFile::read(scratch / "missing.ppm", 1, 1), SystemError);
}

TEST(PPMFile, ManyBandsKeepRowOrder) {
    testing::TemporaryFolder scratch;
    const int width = 4000;
    const int height = 1000;  // several bands of about 8 MB
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    // The four bytes of a pixel hold its number modulo 251. A row of 4000 pixels leaves 235 modulo
    // 251, so row 1 starts with 235 where row 0 starts with 0, and a misplaced row shows.
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<std::uint8_t>(i / 4 % 251);
    PPMFile::write(rgba, width, height, scratch / "big.ppm");
    auto back = PPMFile::read(scratch / "big.ppm", width, height);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(back.pixels()[i + 2], rgba[i + 2]) << "pixel " << i / 4;
    }
}

TEST(PPMFile, AFailedWriteLeavesNoPartialFile) {
    testing::TemporaryFolder scratch;
    pid_t child = fork();
    if (child == 0) {
        // By default this signal would kill the child at the limit. Ignored, it lets the write
        // fail with an error that `write` can report.
        signal(SIGXFSZ, SIG_IGN);
        // The image needs 64 * 64 * 3 = 12288 bytes of pixels, far beyond 100, so the write is cut
        // short.
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<std::uint8_t> rgba(64 * 64 * 4, 7);
        try {
            PPMFile::write(rgba, 64, 64, scratch / "cut.ppm");
        } catch (const SystemError&) {
            // The status carries the result: 0 for an error with no file left, 2 for a file left
            // behind, 1 for no error. `_exit` also skips the destructors, so the child does not
            // remove the folder its parent still uses.
            _exit(std::filesystem::exists(scratch / "cut.ppm") ? 2 : 0);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MappedPixels, RefusesAnEmptyMapping) {
    EXPECT_EQ(testing::sentenceOf([] { MappedPixels none(0); }),
              "Could not allocate the image buffer.");
    MappedPixels some(10);
    EXPECT_EQ(some.bytes().size(), 10u);
}

}  // namespace
}  // namespace veltrin
