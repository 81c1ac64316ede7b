/*
 * Tests the cjpeg quality search for JPEG copies, first through its static parts (the acceptance
 * rule, the command line, the mosaic of sample windows) and then as a whole job. MozJPEGSearchJob
 * replaces cjpeg with a script that logs its arguments and then encodes, degrades or fails as a
 * test asks. search() hands searchedJPEG a fallback encoder that counts its own runs, so a test
 * can tell which path gave the file. cjpegLogged() or cjpegDoes() comes before search(), and so
 * does stageReference() unless the search is to decode the working copy itself.
 */
#include "VeltrinWorker/ladders/MozJPEGSearch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "JPEGJobFixture.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/JPEGEncoder.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// The second value may reach 0.12 and the third may fall to 0.95, limits included. A high first
// value rescues nothing: 0.99 fails beside 0.1201 or 0.9499, while 0.5 passes. The failing window
// stands last in one case and first in the other, so each has to be looked at. An empty list must
// fail too, although a plain "all windows pass" test would accept it.
TEST(MozJPEGRule, EveryWindowMustKeepItsStructure) {
    const SSIM::Score good{0.5, 0.12, 0.95};
    struct Case {
        const char* name;
        JPEGProbeSearch::Scores scores;
        bool meets;
    } cases[] = {
        {"at both limits", std::vector{good, good}, true},
        {"nothing measured", std::nullopt, false},
        {"no windows", std::vector<SSIM::Score>{}, false},
        {"one window's low frequencies off", std::vector{good, SSIM::Score{0.99, 0.1201, 1}},
         false},
        {"one window's worst regions", std::vector{SSIM::Score{0.99, 0, 0.9499}, good}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MozJPEGSearch::meets(c.scores), c.meets);
    }
}

// Gray swaps "-sample 1x1" for "-grayscale", and "-icc" appears only with a profile. The order
// counts as well: the job tests below read the quality from the start of the line, and one of
// their scripts drops the first two arguments.
TEST(MozJPEGArguments, ColourWithAProfileAndGray) {
    using Arguments = std::vector<std::string>;
    EXPECT_EQ(
        MozJPEGSearch::cjpegArguments(83, false, fs::path("/s/p.icc"), "/s/o.jpg", "/s/i.ppm"),
        (Arguments{"-quality", "83", "-sample", "1x1", "-tune-hvs-psnr", "-quant-table", "0",
                   "-noovershoot", "-icc", "/s/p.icc", "-outfile", "/s/o.jpg", "/s/i.ppm"}));
    EXPECT_EQ(MozJPEGSearch::cjpegArguments(60, true, std::nullopt, "o.jpg", "i.ppm"),
              (Arguments{"-quality", "60", "-grayscale", "-tune-hvs-psnr", "-quant-table", "0",
                         "-noovershoot", "-outfile", "o.jpg", "i.ppm"}));
}

TEST(MozJPEGSample, TilesFollowTheWindowsRowByRow) {
    // Each pixel holds its own column and row, so every tile shows where it came from.
    const int width = 9, height = 7, side = 2;
    std::vector<std::uint8_t> image(width * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image[(y * width + x) * 4] = static_cast<std::uint8_t>(x);
            image[(y * width + x) * 4 + 1] = static_cast<std::uint8_t>(y);
        }
    }
    // The steps 5 and 3 scatter the windows but keep them inside the image: x is at most 7 and y
    // at most 3, so with a side of 2 they end within 9 columns and 7 rows.
    std::vector<SSIM::Window> windows;
    for (int i = 0; i < 9; ++i)
        windows.push_back({(i * 5) % 8, (i * 3) % 6, side, side});
    auto mosaic = MozJPEGSearch::mosaic(image, width, windows);
    auto tiles = MozJPEGSearch::mosaicTiles(side);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tiles[i], (SSIM::Window{side * (i % 3), side * (i / 3), side, side}));
        for (int dy = 0; dy < side; ++dy) {
            for (int dx = 0; dx < side; ++dx) {
                // The mosaic is three tiles wide, so a row holds 3 · side pixels of four bytes.
                // Tile 5 starts at (4, 2) and its window at (1, 3); for dx = 0, dy = 1 the index
                // is (3·6 + 4)·4 = 88, where the pixel must read column 1, row 4.
                auto at = ((tiles[i].y + dy) * 3 * side + tiles[i].x + dx) * 4;
                EXPECT_EQ(mosaic.pixels()[at], windows[i].x + dx);
                EXPECT_EQ(mosaic.pixels()[at + 1], windows[i].y + dy);
            }
        }
    }
}

// The limit itself still counts as small enough to measure whole; one more column is enough to
// bring in sampling.
TEST(MozJPEGSample, OnlyImagesAbove3072By3072AreSampled) {
    EXPECT_FALSE(SSIM::sampleWindows(3072, 3072));
    EXPECT_TRUE(SSIM::sampleWindows(3073, 3072));
}

// The search on a real photograph, its cjpeg runs logged by a stand-in that passes them on.
class MozJPEGSearchJob : public testing::JPEGJob {
  protected:
    // cjpeg as `body` says, after logging its arguments one run a line.
    void cjpegDoes(const std::string& body) {
        // If the entry is a link, writing without removing it first could change the file it
        // points to.
        fs::remove(helpers / "cjpeg");
        testing::writeScript(helpers / "cjpeg",
                             "echo \"$*\" >> '" + log().string() + "'\n" + body + "\n");
    }
    // exec hands the process over to the shipped cjpeg, so its exit status reaches the search
    // unchanged, and "$@" keeps each argument whole.
    void cjpegLogged() { cjpegDoes("exec '" + (shipped / "cjpeg").string() + "' \"$@\""); }

    fs::path log() const { return helpers / "cjpeg.log"; }
    std::vector<std::string> runs() const {
        std::vector<std::string> lines;
        // A missing log means that cjpeg has not run, which gives an empty list and not an error.
        std::istringstream text(fs::exists(log()) ? testing::readFile(log()) : "");
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }
    // "-quality " is nine characters long, so "-quality 78 -sample …" gives 78; stoi stops at the
    // space.
    static int quality(const std::string& run) { return std::stoi(run.substr(9)); }

    SearchedJPEG search(bool stagedPixels = true) {
        return searchedJPEG(job(), flow, reference, false, stagedPixels, [this] {
            nativeRuns++;
            auto native = scratch / "native.jpg";
            if (nativeIsWorkingCopy) {
                // copy_file throws if native.jpg already exists, so a test that searches more than
                // once has to remove it in between.
                fs::copy_file(job().input(), native);
                return native;
            }
            // This path needs jpeg-source.ppm in the scratch folder by the time the fallback runs.
            // The pixels go into a buffer declared with four channels, so the reader has to return
            // four bytes for each pixel.
            auto pixels =
                PPMFile::read(scratch / "jpeg-source.ppm", reference.width, reference.height);
            PixelBuffer rgba{reference.width,
                             reference.height,
                             4,
                             1,
                             {pixels.pixels().begin(), pixels.pixels().end()}};
            JPEGEncoder::write(rgba, native);
            return native;
        });
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& name : scratchFiles()) {
            if (name != "codec.log" && name != "source-copy.jpg")
                names.push_back(name);
        }
        return names;
    }

    int nativeRuns = 0;
    // The system encoder's copy holds the reference's pixels exactly.
    bool nativeIsWorkingCopy = false;
};

TEST_F(MozJPEGSearchJob, FindsALighterCopyThatPassesTheFullFrameJudge) {
    cjpegLogged();
    stageReference();
    testing::writeFile(scratch / "jpeg-source.icc", ColourProfile::sRGB().iccData());

    auto found = search();

    ASSERT_TRUE(found.file);
    EXPECT_LT(fs::file_size(*found.file), fs::file_size(scratch / "source-copy.jpg"));
    EXPECT_GT(found.encodeSeconds, 0);
    auto score =
        globalJPEGScore(job(), flow, *found.file, scratch / "jpeg-source.ppm", reference, {});
    ASSERT_TRUE(score);
    EXPECT_GE(*score, JPEGGlobalQuality::floor);
    // The bisection from the middle of 60…97 towards the lowest passing quality, every probe
    // carrying the staged profile.
    const int chosen = std::stoi(found.file->stem().string().substr(9));
    // Replays the search from its result: a probe at or above the chosen quality counts as passed
    // and lowers the top, any other raises the bottom. The first probe is (60 + 97) / 2 = 78; if
    // it passed, the next is (60 + 77) / 2 = 68, otherwise (79 + 97) / 2 = 88.
    int low = 60, high = 97;
    for (const auto& run : runs()) {
        SCOPED_TRACE(run);
        EXPECT_EQ(quality(run), (low + high) / 2);
        EXPECT_NE(run.find("-icc " + (scratch / "jpeg-source.icc").string()), std::string::npos);
        (quality(run) >= chosen ? high : low) = quality(run) + (quality(run) >= chosen ? -1 : 1);
    }
    // The bounds have crossed, so the search ran to its end and did not settle for an early pass.
    EXPECT_GT(low, high);
    // Only the pixels and the winning probe remain; the profile staged by this test is gone too.
    EXPECT_EQ(leftovers(),
              (std::vector<std::string>{"jpeg-source.ppm", found.file->filename().string()}));
    EXPECT_EQ(nativeRuns, 0);
}

// With stagedPixels false and nothing staged, the search has to write jpeg-source.ppm from the
// working copy itself, and without a profile file no run may carry "-icc".
TEST_F(MozJPEGSearchJob, DecodesTheWorkingCopyItselfOrRefusesItAsDamaged) {
    cjpegLogged();
    EXPECT_TRUE(search(false).file);
    EXPECT_TRUE(fs::exists(scratch / "jpeg-source.ppm"));
    EXPECT_FALSE(fs::exists(scratch / "jpeg-source.icc"));
    for (const auto& run : runs())
        EXPECT_EQ(run.find("-icc"), std::string::npos) << run;

    // Removes the first search's pixels so that the second cannot succeed with them. The broken
    // file keeps JPEG's opening bytes. The space after the last \xFF also ends that escape, since
    // a "b" straight after it would be read as another hex digit.
    fs::remove(scratch / "jpeg-source.ppm");
    testing::writeFile(scratch / "source-copy.jpg", "\xFF\xD8\xFF broken");
    try {
        search(false);
        FAIL() << "a damaged working copy was searched";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), Refusals::damaged("JPEG"));
    }
}

TEST_F(MozJPEGSearchJob, AnUnmeasurableFrameEndsTheSearchWithoutAFallback) {
    cjpegLogged();
    stageReference();
    // Both the helper and the environment variable are taken away, so that neither can supply the
    // metric. A frame that cannot be measured is not the same as one that fails: the search ends
    // with a disclosure and never turns to the fallback, unlike in the next test.
    fs::remove(helpers / "ssimulacra2");
    testing::ScopedVariable noMetric("VELTRIN_SSIMULACRA2", std::nullopt);

    auto found = search();

    EXPECT_FALSE(found.file);
    EXPECT_EQ(flow.qualityDisclosure, JPEGGlobalQuality::unmeasured);
    EXPECT_EQ(nativeRuns, 0);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"jpeg-source.ppm"});
}

// "shift 2" drops the leading "-quality N", so the fixed 5 is the only quality the real cjpeg
// receives. The fallback then runs once, and its file is judged as well: it stays only if it
// passes.
TEST_F(MozJPEGSearchJob, FallsBackToTheSystemEncoderWhenNoQualityPasses) {
    // Every probe comes out at quality 5 whatever is asked.
    cjpegDoes("shift 2\nexec '" + (shipped / "cjpeg").string() + "' -quality 5 \"$@\"");
    stageReference();
    struct Case {
        const char* name;
        bool exact;
        std::vector<std::string> leftovers;
    } cases[] = {
        {"kept when its SSIM passes", true, {"jpeg-source.ppm", "native.jpg"}},
        {"removed when it fails", false, {"jpeg-source.ppm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nativeIsWorkingCopy = c.exact;
        nativeRuns = 0;
        auto found = search();
        EXPECT_EQ(nativeRuns, 1);
        // Two expected leftovers mean that native.jpg was kept beside the pixels, which is exactly
        // when a file must be returned.
        EXPECT_EQ(found.file.has_value(), c.leftovers.size() == 2);
        EXPECT_EQ(leftovers(), c.leftovers);
        fs::remove(scratch / "native.jpg");
    }
}

TEST_F(MozJPEGSearchJob, AFailingEncoderLeavesNoProbeBehind) {
    // The script writes a byte to the argument after "-outfile" and then exits with 1, so a
    // partial probe is on disk when the failure is reported and the search has to remove it.
    cjpegDoes(
        "for last; do :; done\nfor a; do [ \"$prev\" = -outfile ] && echo x > \"$a\"; "
        "prev=$a; done\nexit 1");
    stageReference();
    try {
        search();
        FAIL() << "a failing encoder went unnoticed";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), "JPEG encoding failed.");
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{"jpeg-source.ppm"});
}

}  // namespace
}  // namespace veltrin
