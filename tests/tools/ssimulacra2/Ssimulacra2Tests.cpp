/*
 * Checks the ssimulacra2 program from outside, by running it on pairs of image files and comparing
 * its status, output and error text, and checks its recursive Gaussian blur by calling the class
 * directly. The fixture decodes a photograph once per test and writes it as reference.ppm, from
 * which the tests derive their crops, JPEG round trips and damaged files. Two small writers
 * produce the PNG and PNM containers. A separate test has a script make image pairs and holds the
 * program's scores against a table of published ones.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <numeric>
#include <set>
#include <sstream>

#include "Photographs.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "ssimulacra2/PixelImage.h"
#include "ssimulacra2/RecursiveGaussian.h"

namespace veltrin {
namespace {

using ssimulacra2::PixelImage;

const std::filesystem::path judgeProgram = VELTRIN_TEST_ROOT "/Helpers/ssimulacra2";
// A real photograph, 512×512 RGB, from Debian's python3-skimage.
const std::filesystem::path photograph = testing::astronautPhotograph;

using testing::ProgramRun;

// Runs a program with its output streams caught in files of `folder`.
ProgramRun run(const testing::TemporaryFolder& folder, std::vector<std::string> arguments) {
    return testing::runProgram(folder.path(), std::move(arguments));
}

// Writes a binary PPM, or with `gray` a PGM of the first channel alone. Without `gray` the image
// needs at least three channels; a fourth is left out, as the loop steps by whole pixels and takes
// three samples of each.
void writePNM(const std::filesystem::path& path, const PixelImage& image, bool gray = false) {
    std::string bytes = std::string(gray ? "P5" : "P6") + "\n" + std::to_string(image.width) + " " +
                        std::to_string(image.height) + "\n" + std::to_string(image.maxValue) + "\n";
    const size_t count = size_t(image.width) * size_t(image.height) * size_t(image.channels);
    for (size_t i = 0; i < count; i += size_t(image.channels)) {
        for (int c = 0; c < (gray ? 1 : 3); ++c) {
            const auto value = image.sample(i + size_t(c));
            // PNM stores samples in two bytes, high byte first, once the maximum is over 255:
            // 0x1234 becomes 0x12, 0x34.
            if (image.maxValue > 255) {
                bytes += char(value >> 8);
            }
            bytes += char(value & 0xff);
        }
    }
    testing::writeFile(path, bytes);
}

// Writes interleaved samples (1 to 4 channels) as a PNG of 8 or 16 bits.
void writePNG(const std::filesystem::path& path, int width, int height, int channels, int bits,
              const std::vector<std::uint16_t>& samples) {
    // Indexed by channels - 1, so 3 channels pick the RGB type; any count outside 1 to 4 would
    // read past the table.
    static const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
    FILE* file = std::fopen(path.c_str(), "wb");
    // A fatal failure leaves only this function; the test that called it goes on without the file.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bits, types[channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row;
    for (int y = 0; y < height; ++y) {
        row.clear();
        for (int i = 0; i < width * channels; ++i) {
            const auto value = samples[size_t(y * width * channels + i)];
            // PNG keeps 16-bit samples high byte first, so the bytes are split by hand instead of
            // copying the 16-bit values from memory.
            if (bits == 16) {
                row.push_back(png_byte(value >> 8));
            }
            row.push_back(png_byte(value & 0xff));
        }
        png_write_row(png, row.data());
    }
    // libpng writes through `file` until the end chunk is out, so the file is closed only after
    // this.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

class Ssimulacra2Program : public ::testing::Test {
  protected:
    void SetUp() override {
        reference = ssimulacra2::readPixelImage(photograph);
        // The writer below and the crop loop of the first test count on three samples per pixel. A
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(reference.channels, 3);
        writePNM(folder / "reference.ppm", reference);
    }

    ProgramRun judge(const std::filesystem::path& a, const std::filesystem::path& b) {
        return run(folder, {judgeProgram.string(), a.string(), b.string()});
    }

    // Unlike judge, this demands a clean success before reading the number. With empty output
    // std::stod throws, which GoogleTest reports as a failure of the test.
    double score(const std::filesystem::path& a, const std::filesystem::path& b) {
        const ProgramRun result = judge(a, b);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.err.empty()) << result.err;
        return std::stod(result.out);
    }

    // The reference re-encoded by libjpeg-turbo at `quality` and decoded back to a PPM.
    std::filesystem::path jpegRoundTrip(int quality) {
        // The quality is part of both names, so several round trips can live side by side in one
        // test: 60 gives q60.jpg and q60.ppm.
        const auto jpeg = folder / ("q" + std::to_string(quality) + ".jpg");
        const auto decoded = folder / ("q" + std::to_string(quality) + ".ppm");
        EXPECT_EQ(run(folder, {"/usr/bin/cjpeg", "-quality", std::to_string(quality), "-outfile",
                               jpeg.string(), (folder / "reference.ppm").string()})
                      .status,
                  0);
        EXPECT_EQ(
            run(folder, {"/usr/bin/djpeg", "-ppm", "-outfile", decoded.string(), jpeg.string()})
                .status,
            0);
        return decoded;
    }

    testing::TemporaryFolder folder;
    PixelImage reference;
};

TEST_F(Ssimulacra2Program, IdenticalPixelsScoreExactly100InEveryContainer) {
    // A 128×128 corner of the photograph keeps the seven runs quick.
    const int w = 128, h = 128;
    std::vector<std::uint16_t> rgb, wide, opaque, gray, grayAlpha;
    for (int y = 0; y < h; ++y) {
        // i counts samples, not pixels: i % 3 is 0 at a pixel's red sample and 2 at its blue one,
        // after which the RGBA list gets its alpha.
        for (int i = 0; i < w * 3; ++i) {
            // The row step is the full photograph's width, not the crop's, so the crop is its top
            // left corner: at 512 pixels wide, row 1 starts at sample 1536.
            const auto value = std::uint16_t(reference.sample(size_t(y * reference.width * 3 + i)));
            rgb.push_back(value);
            // Multiplying by 257 maps 0 to 255 exactly onto 0 to 65535 (255 × 257 = 65535), so
            // both depths stand for the same fractions and no rounding can lower the score.
            wide.push_back(std::uint16_t(value * 257));
            opaque.push_back(value);
            if (i % 3 == 2) {
                opaque.push_back(255);
            }
            // Gray is the red channel, the same one writePNM takes with `gray`, which is why
            // gray.png and gray.pgm below hold equal pixels.
            if (i % 3 == 0) {
                gray.push_back(value);
                grayAlpha.insert(grayAlpha.end(), {value, 255});
            }
        }
    }
    writePNG(folder / "crop.png", w, h, 3, 8, rgb);
    writePNG(folder / "wide.png", w, h, 3, 16, wide);
    writePNG(folder / "opaque.png", w, h, 4, 8, opaque);
    writePNG(folder / "gray.png", w, h, 1, 8, gray);
    writePNG(folder / "gray-alpha.png", w, h, 2, 8, grayAlpha);
    const PixelImage crop = ssimulacra2::readPixelImage(folder / "crop.png");
    writePNM(folder / "crop.ppm", crop);
    writePNM(folder / "gray.pgm", crop, true);
    // 8×8 is the least the program accepts, as the "too small" message further down says; 64 equal
    // bytes fill it.
    testing::writeFile(folder / "tiny.pgm", "P5\n8 8\n255\n" + std::string(64, 'x'));
    const PixelImage wideCrop = ssimulacra2::readPixelImage(folder / "wide.png");
    writePNM(folder / "wide.ppm", wideCrop);
    const struct {
        const char* name;
        std::filesystem::path a, b;
    } cases[] = {
        {"same PNG twice", folder / "crop.png", folder / "crop.png"},
        {"8-bit PNG and PPM", folder / "crop.png", folder / "crop.ppm"},
        {"16-bit PNG", folder / "crop.png", folder / "wide.png"},
        {"16-bit PPM", folder / "wide.ppm", folder / "crop.png"},
        {"opaque RGBA PNG", folder / "crop.png", folder / "opaque.png"},
        {"gray PNG and PGM", folder / "gray.png", folder / "gray.pgm"},
        {"opaque gray-alpha PNG and PGM", folder / "gray-alpha.png", folder / "gray.pgm"},
        {"smallest measurable size", folder / "tiny.pgm", folder / "tiny.pgm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun result = judge(c.a, c.b);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "100.00000000\n");
    }
}

TEST_F(Ssimulacra2Program, ColoursUnderFullTransparencyDoNotCount) {
    const int w = 64, h = 64;
    std::vector<std::uint16_t> a, b;
    for (int i = 0; i < w * h; ++i) {
        // The left half of each row is opaque and the right half fully transparent.
        const bool visible = (i % w) < w / 2;
        const std::uint16_t alpha = visible ? 255 : 0;
        const std::uint16_t shade = std::uint16_t(i % 251);
        a.insert(a.end(), {shade, 40, 200, alpha});
        const std::uint16_t hidden = std::uint16_t(255 - shade);
        // The images differ only where alpha is 0. Pixel 40 of the first row, in the hidden half,
        // is (40, 40, 200) in one and (215, 40, 0) in the other.
        b.insert(b.end(), {visible ? shade : hidden, 40, std::uint16_t(visible ? 200 : 0), alpha});
    }
    writePNG(folder / "a.png", w, h, 4, 8, a);
    writePNG(folder / "b.png", w, h, 4, 8, b);
    EXPECT_EQ(judge(folder / "a.png", folder / "b.png").out, "100.00000000\n");
    // The same pixels with the transparent half made visible must differ.
    for (size_t i = 3; i < a.size(); i += 4) {
        a[i] = b[i] = 255;
    }
    writePNG(folder / "a.png", w, h, 4, 8, a);
    writePNG(folder / "b.png", w, h, 4, 8, b);
    // Shows that the hidden colours are far apart once seen, so the perfect score above came from
    // the alpha and not from images that were alike anyway.
    EXPECT_LT(score(folder / "a.png", folder / "b.png"), 50);
}

TEST_F(Ssimulacra2Program, ScoresFallStrictlyWithJPEGQualityWithinTheUsualBands) {
    const struct {
        int quality;
        double low, high;
    } sweep[] = {{95, 85, 95}, {80, 75, 88}, {60, 60, 75}, {40, 50, 70}, {20, 25, 55}};
    // Starts at the score of identical images, so even the best quality must lose something.
    double previous = 100;
    for (const auto& step : sweep) {
        SCOPED_TRACE("quality " + std::to_string(step.quality));
        const double s = score(folder / "reference.ppm", jpegRoundTrip(step.quality));
        // The bands overlap, so they cannot prove the order alone: 86 at quality 95 and 87 at
        // quality 80 would both lie within theirs.
        EXPECT_LT(s, previous);
        EXPECT_GE(s, step.low);
        EXPECT_LE(s, step.high);
        previous = s;
    }
}

// The thread count changes nothing but the speed: every count gives the very same score, and a run
// given one thread never keeps more than one processor busy (its processor time stays within its
// wall time, however busy the machine). A malformed count is a usage error.
TEST_F(Ssimulacra2Program, TheThreadCountChangesOnlyTheSpeed) {
    const auto distorted = jpegRoundTrip(60);
    const auto referencePPM = (folder / "reference.ppm").string();
    // The run without --threads is the baseline whose printed text each counted run must repeat.
    const auto plain = judge(folder / "reference.ppm", distorted);
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char* threads : {"1", "2", "3", "8"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        const auto counted = run(folder, {judgeProgram.string(), "--threads", threads, referencePPM,
                                          distorted.string()});
        EXPECT_EQ(counted.status, 0) << counted.err;
        EXPECT_EQ(counted.out, plain.out);
        if (std::string(threads) == "1") {
            // A run of 0.40 s may use up to 0.42 s of processor time; two busy threads would come
            // near 0.80 s.
            EXPECT_LE(counted.processorSeconds, counted.wallSeconds + 0.02);
        }
    }
    for (const char* threads : {"0", "-1", "two", ""}) {
        SCOPED_TRACE(std::string("--threads '") + threads + "'");
        const auto refused = run(folder, {judgeProgram.string(), "--threads", threads, referencePPM,
                                          distorted.string()});
        // Usage errors end with 2, while the images refused in the next test end with 1.
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
    }
}

TEST_F(Ssimulacra2Program, BadInputExitsNonZeroWithOneSentence) {
    testing::writeFile(folder / "text.png", "not an image at all");
    const std::string png = testing::readFile(photograph);
    // Half the file keeps the PNG signature, so it is recognised as a PNG and fails only while
    // being decoded.
    testing::writeFile(folder / "truncated.png", png.substr(0, png.size() / 2));
    const std::string ppm = testing::readFile(folder / "reference.ppm");
    // One byte short: the header is right and only the last sample is missing, so the reader has
    // to check the exact length.
    testing::writeFile(folder / "truncated.ppm", ppm.substr(0, ppm.size() - 1));
    testing::writeFile(folder / "bad-header.ppm", "P6\n512 x\n255\n");
    testing::writeFile(folder / "small.pgm", std::string("P5\n4 4\n255\n") + std::string(16, 'a'));
    // Hides the fixture's decoded image of the same name; in this test `reference` is the path of
    // the PPM.
    const std::filesystem::path reference = folder / "reference.ppm";
    const struct {
        const char* name;
        std::filesystem::path a, b;
        std::string message;
    } cases[] = {
        {"missing", reference, folder / "missing.png",
         "Cannot open " + (folder / "missing.png").string() + "."},
        {"not an image", folder / "text.png", reference,
         (folder / "text.png").string() + " is not a PNG, PPM (P6) or PGM (P5) image."},
        {"truncated PNG", reference, folder / "truncated.png", ""},
        {"truncated PPM", reference, folder / "truncated.ppm",
         (folder / "truncated.ppm").string() + " is truncated."},
        {"bad header", folder / "bad-header.ppm", reference,
         (folder / "bad-header.ppm").string() + " has a damaged PPM or PGM header."},
        {"different sizes", reference, photograph.parent_path() / "coffee.png",
         "The images have different sizes (512×512 and 600×400)."},
        {"too small", folder / "small.pgm", folder / "small.pgm",
         "The images are too small to compare (4×4; at least 8×8 is needed)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun result = judge(c.a, c.b);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // An empty message means the wording is left open and only the program's prefix is
        // checked. Otherwise the whole text must match, so no second line can slip in.
        if (c.message.empty()) {
            EXPECT_TRUE(result.err.starts_with("ssimulacra2: ")) << result.err;
        } else {
            EXPECT_EQ(result.err, "ssimulacra2: " + c.message + "\n");
        }
    }
}

// The published reference implementation's scores on 100 pairs made from python3-skimage's
// photographs (reference/README.md); reference/make-pairs.sh remakes the pairs and checks that
// their pixels are the ones that were scored.
TEST(Ssimulacra2Reference, AgreesWithThePublishedScores) {
    const std::filesystem::path reference =
        VELTRIN_TEST_SOURCE_DIR "/tests/tools/ssimulacra2/reference";
    const testing::TemporaryFolder folder;
    const ProgramRun made = run(
        folder, {"/bin/bash", (reference / "make-pairs.sh").string(), (folder / "pairs").string()});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::istringstream pairs(testing::readFile(folder / "pairs" / "pairs.tsv"));
    std::istringstream scores(testing::readFile(reference / "ssimulacra2-reference-scores.tsv"));
    std::string pair, scored;
    // The first line of each table is its heading and is dropped.
    std::getline(pairs, pair);
    std::getline(scores, scored);
    std::set<std::string> references;
    double totalError = 0, worstError = 0;
    int rows = 0;
    // The two tables are read in step and the loop ends with the shorter one, so the row count is
    // checked afterwards to notice missing rows.
    while (std::getline(pairs, pair) && std::getline(scores, scored)) {
        // Gives the tab-separated field at a zero-based index by reading up to it: index 2 reads
        // three fields and keeps the third.
        const auto field = [](const std::string& line, size_t index) {
            std::istringstream fields(line);
            std::string value;
            for (size_t i = 0; i <= index; ++i) {
                std::getline(fields, value, '\t');
            }
            return value;
        };
        SCOPED_TRACE(field(pair, 3));
        // The first two columns identify a pair in both tables. A mismatch stops the test, since
        // the scores after it would belong to other pairs.
        ASSERT_EQ(field(pair, 0) + field(pair, 1), field(scored, 0) + field(scored, 1));
        const auto image = [&](size_t index) {
            return (folder / "pairs" / field(pair, index)).string();
        };
        const ProgramRun judged = run(folder, {judgeProgram.string(), image(2), image(3)});
        ASSERT_EQ(judged.status, 0) << judged.err;
        const double error = std::abs(std::stod(judged.out) - std::stod(field(scored, 2)));
        EXPECT_LE(error, 3.0);
        totalError += error;
        worstError = std::max(worstError, error);
        ++rows;
        // A set, so a reference shared by several pairs is judged against itself just once below.
        references.insert(image(2));
    }
    EXPECT_EQ(rows, 100);
    // Single pairs may be up to 3 points off, but over 100 rows the errors may add up to no more
    // than 50. Without rows the mean is NaN, which fails too.
    EXPECT_LE(totalError / rows, 0.5) << "worst " << worstError;
    for (const std::string& image : references) {
        SCOPED_TRACE(image);
        EXPECT_EQ(run(folder, {judgeProgram.string(), image, image}).out, "100.00000000\n");
    }
}

TEST(RecursiveGaussian, RealisesANormalisedKernelOfTheRequestedVariance) {
    const ssimulacra2::RecursiveGaussian blur(1.5);
    const std::vector<double> kernel = blur.kernel();
    ASSERT_EQ(kernel.size(), 11u);
    double sum = 0, variance = 0;
    // The kernel has 11 weights for offsets -5 to 5, stored at offset + 5. It is symmetric about
    // 0, so the sum of m² times the weight is its variance: 1.5² = 2.25.
    for (int m = -5; m <= 5; ++m) {
        sum += kernel[size_t(m + 5)];
        variance += m * m * kernel[size_t(m + 5)];
        EXPECT_NEAR(kernel[size_t(m + 5)], kernel[size_t(5 - m)], 1e-15);
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_NEAR(variance, 2.25, 1e-12);

    // Impulses at both edges and far along a long row: the recursion must give the kernel
    // itself, cut off (not renormalised) at the edges, with no drift after thousands of samples.
    const size_t length = 5000;
    std::vector<float> impulses(length, 0.0f), row(length);
    for (size_t at : {size_t{0}, size_t{4000}, length - 1}) {
        impulses[at] = 1.0f;
    }
    blur.blurRow(impulses.data(), length, row.data());
    // Down a column one row at a time: the rows radius + 1 above and radius − 1 below enter.
    std::vector<float> columns(length);
    // Carries the recursion's state for a single column from one call to the next, so the rows
    // must be fed in order without skipping.
    ssimulacra2::RecursiveGaussian::Columns column(1);
    const float zero = 0.0f;
    // Starts at -4 because that step takes in row 0 (y + 4). The outputs for negative y only warm
    // up the state and are dropped. Rows outside the image enter as zero: at y = 4999, row 5003
    // does not exist, while row 4993 does.
    for (long y = -4; y < long(length); ++y) {
        float out = 0;
        blur.stepColumns(column, y - 6 >= 0 ? &impulses[size_t(y - 6)] : &zero,
                         y + 4 < long(length) ? &impulses[size_t(y + 4)] : &zero, &out);
        if (y >= 0) {
            columns[size_t(y)] = out;
        }
    }
    for (size_t i = 0; i < length; ++i) {
        double expected = 0;
        for (size_t at : {size_t{0}, size_t{4000}, length - 1}) {
            const long offset = long(i) - long(at);
            // Sums the kernel around each impulse: sample 2 is 2 past the impulse at 0 and gets
            // kernel[7], and sample 4996 is 3 before the one at 4999 and gets kernel[2].
            expected += std::abs(offset) <= 5 ? kernel[size_t(offset + 5)] : 0.0;
        }
        // Fatal, so a drifting recursion is reported at its first bad sample instead of thousands
        // of times.
        ASSERT_NEAR(row[i], expected, 1e-6) << "row sample " << i;
        ASSERT_NEAR(columns[i], expected, 1e-6) << "column sample " << i;
    }
}

}  // namespace
}  // namespace veltrin
