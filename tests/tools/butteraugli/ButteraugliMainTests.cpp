/*
 * Runs the butteraugli program as a separate process and checks its exit status, its printed
 * report and its error text. Cuts of one photograph are written as PPM files into the test's
 * temporary folder; where a distorted partner is needed, a cut goes through a JPEG or WebP encoder
 * and back to PPM. The program then gets both files by path, and its output is compared with
 * recorded numbers, with another run or with fixed text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>

#include "Photographs.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace veltrin {
namespace {

using testing::ProgramRun;

// The macro must expand to a string literal, as it is joined to the rest of the path by literal
// concatenation.
const std::filesystem::path judgeProgram = VELTRIN_TEST_ROOT "/Helpers/butteraugli_main";

class ButteraugliMain : public ::testing::Test {
  protected:
    // Runs the judge with its output streams caught in files of the folder.
    ProgramRun judge(std::vector<std::string> arguments) {
        // The program's path has to lead the list, since runProgram gets the program and its
        // arguments as one vector.
        arguments.insert(arguments.begin(), judgeProgram.string());
        return testing::runProgram(folder.path(), std::move(arguments));
    }

    // A cut of the astronaut photograph as a binary PPM.
    std::filesystem::path cut(const std::string& name, int width, int height, int left, int top) {
        const PixelBuffer rgba = testing::astronautCut(width, height, left, top);
        const auto path = folder / (name + ".ppm");
        PPMFile::write(rgba.bytes, width, height, path);
        return path;
    }

    // `ppm` encoded by Debian's cjpeg or cwebp at `quality` and decoded back to a PPM.
    std::filesystem::path roundTrip(const std::filesystem::path& ppm, const std::string& codec,
                                    int quality) {
        // Both names come from the stem of `ppm`, so "photo.ppm" gives "photo.jpg" and
        // "photo-decoded.ppm". The decoded name carries neither codec nor quality: a second round
        // trip of the same cut in one test overwrites the first.
        const auto encoded = folder / (ppm.stem().string() + "." + codec);
        const auto decoded = folder / (ppm.stem().string() + "-decoded.ppm");
        const std::string q = std::to_string(quality);
        if (codec == "jpg") {
            // The fatal ASSERT macros only work in functions returning void, so a failing codec is
            // recorded here and the path is returned all the same.
            EXPECT_TRUE(testing::runQuietly(
                {"/usr/bin/cjpeg", "-quality", q, "-outfile", encoded.string(), ppm.string()}));
            EXPECT_TRUE(testing::runQuietly(
                {"/usr/bin/djpeg", "-ppm", "-outfile", decoded.string(), encoded.string()}));
        } else {
            EXPECT_TRUE(testing::runQuietly(
                {"/usr/bin/cwebp", "-quiet", "-q", q, ppm.string(), "-o", encoded.string()}));
            EXPECT_TRUE(testing::runQuietly(
                {"/usr/bin/dwebp", "-quiet", encoded.string(), "-ppm", "-o", decoded.string()}));
        }
        return decoded;
    }

    testing::TemporaryFolder folder;
};

// The report is the published tool's: the distance with ten decimals, then the 3-norm line.
const std::regex report(R"(^(\d+\.\d{10})\n3-norm: (\d+\.\d{6})\n$)");

// Distances and 3-norms Debian's butteraugli_main (libjxl 0.7) gave for these cuts of the
// photograph round-tripped through Debian's cjpeg/djpeg and cwebp/dwebp: the rules were learned
// with that build, so ours must keep to it. Sizes include the smallest the metric scores and
// ones that are no multiple of 8.
TEST_F(ButteraugliMain, AgreesWithThePublishedBuildOnPhotographCuts) {
    const struct {
        const char* name;
        int width, height, left, top;
        const char* codec;
        int quality;
        double distance, norm3;
    } cases[] = {
        {"jpeg-40", 96, 64, 100, 180, "jpg", 40, 3.2485375404, 1.761990},
        {"jpeg-75-odd", 9, 13, 200, 50, "jpg", 75, 1.9560542107, 1.280104},
        {"jpeg-90-smallest", 8, 8, 300, 300, "jpg", 90, 0.5393155813, 0.412676},
        {"jpeg-95", 256, 256, 128, 128, "jpg", 95, 1.5725287199, 0.627119},
        {"webp-60", 130, 77, 0, 0, "webp", 60, 2.3076848984, 1.261824},
        {"webp-85-odd", 31, 17, 400, 20, "webp", 85, 1.7531328201, 1.039282},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reference = cut(c.name, c.width, c.height, c.left, c.top);
        const ProgramRun result =
            judge({reference.string(), roundTrip(reference, c.codec, c.quality).string()});
        // Fatal, because without a successful run there is no report whose numbers could be read
        // below.
        ASSERT_EQ(result.status, 0) << result.err;
        std::smatch fields;
        // The match keeps iterators into result.out rather than copies, so `result` must stay
        // alive and unchanged while `fields` is read.
        ASSERT_TRUE(std::regex_match(result.out, fields, report)) << result.out;
        // An absolute tolerance: for jpeg-40 a distance from about 3.24754 to 3.24954 passes.
        EXPECT_NEAR(std::stod(fields[1]), c.distance, 1e-3);
        EXPECT_NEAR(std::stod(fields[2]), c.norm3, 1e-3);
    }
}

TEST_F(ButteraugliMain, IdenticalImagesAndTinyOnesScoreZeroOnAnyNumberOfThreads) {
    const auto photo = cut("photo", 160, 120, 50, 60);
    // Seven pixels is narrower than the smallest size in the table above, yet the program must
    // still succeed and print a zero report.
    const auto narrow = cut("narrow", 7, 40, 10, 10);
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        for (const auto& path : {photo, narrow}) {
            const ProgramRun result = judge({path.string(), path.string(), "--threads", threads});
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, "0.0000000000\n3-norm: 0.000000\n");
        }
    }
    // The same pair scores the same on one thread as on several.
    const auto candidate = roundTrip(photo, "jpg", 50);
    const ProgramRun one = judge({photo.string(), candidate.string(), "--threads", "1"});
    const ProgramRun four = judge({photo.string(), candidate.string(), "--threads", "4"});
    EXPECT_EQ(one.status, 0);
    // Compared as text, so every printed decimal has to agree, not just nearly.
    EXPECT_EQ(one.out, four.out);
}

TEST_F(ButteraugliMain, BadInputGetsOneSentenceAndAFailingStatus) {
    const auto photo = cut("photo", 64, 64, 0, 0);
    const auto other = cut("other", 64, 48, 0, 0);
    // The header promises 64 × 64 × 3 = 12288 bytes of samples, but only 100 follow.
    testing::writeFile(folder / "truncated.ppm", "P6\n64 64\n255\n" + std::string(100, '\x7f'));
    testing::writeFile(folder / "text.ppm", "not an image at all");
    testing::writeFile(folder / "header.ppm", "P6\n64 x\n255\n");
    const struct {
        const char* name;
        // The paths listed below turn into strings by std::filesystem::path's implicit conversion
        // to its native string type, which is std::string on POSIX systems.
        std::vector<std::string> arguments;
        const char* sentence;
    } cases[] = {
        {"size mismatch", {photo, other}, "The images differ in size: 64×64 and 64×48."},
        {"missing file", {photo, folder / "missing.ppm"}, "Cannot open"},
        {"truncated", {photo, folder / "truncated.ppm"}, "is truncated."},
        {"not an image", {folder / "text.ppm", photo}, "is not a PNG, PPM (P6) or PGM (P5)"},
        {"damaged header", {photo, folder / "header.ppm"}, "has a damaged PPM or PGM header."},
        {"one path", {photo}, "Usage: butteraugli_main"},
        {"bad thread count", {photo, photo, "--threads", "0"}, "--threads takes a whole number"},
        {"unknown flag", {photo, photo, "--distmap", "x.png"}, "Usage: butteraugli_main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun result = judge(c.arguments);
        EXPECT_EQ(result.status, 1);
        // Nothing may reach standard output on failure, so a caller reading it cannot take an
        // error for a score.
        EXPECT_TRUE(result.out.empty()) << result.out;
        // Only a fragment is looked for, because some messages also name a file in the temporary
        // folder; the newline count then holds the message to one line.
        EXPECT_NE(result.err.find(c.sentence), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

}  // namespace
}  // namespace veltrin
