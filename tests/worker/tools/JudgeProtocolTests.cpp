/*
 * Follows an image from its crops to the distance a judge gives it. `writeCrops` cuts windows of a
 * reference into PPM files, `judged` does the same for a candidate and runs the judge on each
 * pair, and `reportDistance` reads the number from the judge's text. The reference crops must
 * therefore be written before `judged` is called. Report reading and cropping are tested alone
 * first, then judging with a scripted judge, and last with real encoders and the real judge, all
 * in one scratch folder per test.
 */
#include <gtest/gtest.h>

#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/tools/JudgeProtocol.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace veltrin {
namespace {

using ModernQualitySearch::Codec;

const std::filesystem::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// A job over a private scratch folder, with the real outside programs beside it.
class Judging : public ::testing::Test {
  protected:
    // `source.png` need not exist yet: no test runs the job itself, they use only its tools and
    // its scratch folder.
    Judging()
        : job(WorkerRequest::make((scratch / "source.png").string(), scratch.path().string()),
              CompressorFlows::built(), helpers) {}

    std::filesystem::path png(const std::string& name, const PixelBuffer& pixels) {
        auto path = scratch / name;
        PNGWriter::write(pixels, path);
        return path;
    }

    // Asks the protocol for the file name, so that a test needs only the prefix and the index of
    // the window.
    std::string crop(std::string_view prefix, std::size_t index) {
        return testing::readFile(scratch / JudgeProtocol::cropFileName(prefix, index));
    }

    // A decoded candidate or any crop's report still in the scratch folder.
    bool judgeLeftovers() const {
        // The crops themselves, `judge-reference` and `judge-candidate`, do not count, because
        // they are meant to stay after judging.
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            const auto name = entry.path().filename().string();
            if (name.starts_with("judge-decoded") || name.starts_with("judge-report"))
                return true;
        }
        return false;
    }

    // Has to be declared before `job`, whose request is built from this folder's path.
    testing::TemporaryFolder scratch;
    Compressor job;
};

// Smooth opaque colour.
PixelBuffer gradient(int width, int height) {
    auto pixels = PixelBuffer::make(width, height, 4, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = pixels.row(y) + x * 4;
            // Red fits a byte up to x = 26 (40 + 8 × 26 = 248) and green up to y = 48; beyond that
            // the cast wraps and the colour is no longer smooth. The largest size used here, 8 ×
            // 24, reaches 96 and 152.
            p[0] = static_cast<std::uint8_t>(40 + 8 * x);
            p[1] = static_cast<std::uint8_t>(60 + 4 * y);
            p[2] = 120;
            p[3] = 255;
        }
    }
    return pixels;
}

TEST(JudgeReport, TheFirstNonEmptyLineIsTheDistance) {
    // Empty lines are skipped, but a line of spaces counts as the first line and gives no
    // distance. Spaces and tabs around the number are allowed, a carriage return is not. A first
    // line that is no finite number ends the reading, so in "nan\n0.3\n" the 0.3 is not used
    // instead.
    struct Case {
        const char* name;
        std::string report;
        std::optional<double> distance;
    } cases[] = {
        {"plain", "0.84\n3-norm: 0.41\n", 0.84},
        {"blank lines, spaces and a tab", "\n\n  0.84\t\n1.9\n", 0.84},
        {"exponent, no line feed", "1.5e-1", 0.15},
        {"inf", "inf\n", std::nullopt},
        {"nan", "nan\n0.3\n", std::nullopt},
        {"trailing words", "0.84 units\n", std::nullopt},
        {"only spaces on the first line", " \t\n0.84\n", std::nullopt},
        {"carriage return", "0.84\r\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"only line feeds", "\n\n", std::nullopt},
        {"too large", "1e999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JudgeProtocol::reportDistance(c.report), c.distance);
    }
}

TEST_F(Judging, CropsCompositeStraightAlphaOverBlackAndKeepTheirWindow) {
    auto pixels = PixelBuffer::make(3, 2, 4, 1);
    // Six RGBA pixels in two rows of three. Pixel (1, 0) is half transparent and pixel (2, 0)
    // fully transparent, so both change over black.
    const std::uint8_t rgba[] = {1,  2,  3,  255, 200, 100, 50, 128, 7,  8,  9,  0,
                                 10, 11, 12, 255, 13,  14,  15, 255, 16, 17, 18, 255};
    std::copy(std::begin(rgba), std::end(rgba), pixels.bytes.begin());
    // Windows are x, y, width and height: the first takes columns 1 and 2 of both rows, the second
    // the single pixel at (0, 1).
    const SSIM::Window crops[] = {{1, 0, 2, 2}, {0, 1, 1, 1}};

    writeCrops(job, png("straight.png", pixels), 3, 2, crops, "judge-reference");

    // 200, 100 and 50 at alpha 128 become 100, 50 and 25 (200 × 128 / 255 ≈ 100.4), or 64 32 19 in
    // hexadecimal. The length, 11 bytes of header and 12 of pixels, must be given because the
    // transparent pixel's zero bytes would end a plain literal.
    EXPECT_EQ(crop("judge-reference", 0), std::string("P6\n2 2\n255\n"
                                                      "\x64\x32\x19\0\0\0"
                                                      "\x0d\x0e\x0f\x10\x11\x12",
                                                      23));
    EXPECT_EQ(crop("judge-reference", 1), "P6\n1 1\n255\n\x0a\x0b\x0c");
}

TEST_F(Judging, CropsOfSixteenBitAndPPMImages) {
    auto wide = withSampleSize(gradient(8, 4), 2);
    auto ppm = scratch / "decoded.ppm";
    // The header promises 8 × 4 × 3 = 96 bytes of pixels; what follows them must not reach the
    // crop.
    testing::writeFile(ppm, "P6\n8 4\n255\n" + std::string(8 * 4 * 3, '\x20') + "extra");
    const SSIM::Window whole[] = {{0, 0, 8, 4}};

    writeCrops(job, png("wide.png", wide), 8, 4, whole, "wide");
    writeCrops(job, ppm, 8, 4, whole, "ppm");

    auto narrow = gradient(8, 4);
    std::string expected = "P6\n8 4\n255\n";
    // Takes three bytes of every four. Alpha is 255 throughout the gradient, so compositing leaves
    // the colours as they are, and the 16-bit image must come back to these same 8-bit values.
    for (std::size_t i = 0; i < narrow.bytes.size(); i += 4)
        expected.append(reinterpret_cast<const char*>(&narrow.bytes[i]), 3);
    EXPECT_EQ(crop("wide", 0), expected);
    EXPECT_EQ(crop("ppm", 0), "P6\n8 4\n255\n" + std::string(8 * 4 * 3, '\x20'));
}

TEST_F(Judging, CropsRefuseImagesThatAreNotTheExpectedSize) {
    testing::writeFile(scratch / "text.png", "not an image");
    // The size is right here; the comment line in the header is what gets the file refused.
    testing::writeFile(scratch / "comment.ppm",
                       "P6\n# made by hand\n8 4\n255\n" + std::string(8 * 4 * 3, '\0'));
    struct Case {
        const char* name;
        std::filesystem::path file;
    } cases[] = {
        {"wrong size", png("small.png", gradient(8, 3))},
        {"not an image", scratch / "text.png"},
        {"missing", scratch / "missing.png"},
        {"PPM with a comment", scratch / "comment.ppm"},
    };
    const SSIM::Window whole[] = {{0, 0, 8, 4}};
    // Every case must end in the same sentence, whatever the cause.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            testing::sentenceOf([&] { writeCrops(job, c.file, 8, 4, whole, "judge-reference"); }),
            "Output image validation failed.");
    }
}

// A WebP of 8 × 24 pixels judged in three crops by a stand-in judge that reports by crop.
class JudgingByScript : public Judging {
  protected:
    void SetUp() override {
        auto source = png("source.png", gradient(8, 24));
        candidate = scratch / "candidate.webp";
        // A fatal failure in `SetUp` keeps the test body from running, so no test judges a missing
        // candidate.
        ASSERT_TRUE(job.tools()
                        .tool("cwebp", {"-q", "90", source.string(), "-o", candidate.string()})
                        .succeeded());
        writeCrops(job, source, 8, 24, crops, "judge-reference");
    }

    // The judge answers `reports[i]` for crop i, or exits 1 for "fail", and marks each crop run.
    std::filesystem::path judge(const std::vector<std::string>& reports) {
        // The judge's second argument is the candidate's crop, whose name ends in its index, so
        // the script can tell the crops apart by "-0.ppm", "-1.ppm" and so on.
        std::string body = "case \"$2\" in\n";
        for (std::size_t i = 0; i < reports.size(); ++i) {
            // The mark comes before the answer, so a crop that then fails has still left one.
            auto mark = "echo > '" + (scratch / ("ran-" + std::to_string(i))).string() + "'; ";
            // The report serves as printf's format: a backslash and n become a line feed there,
            // and a percent sign or a single quote must not occur in it.
            auto answer = reports[i] == "fail" ? "exit 1" : "printf '" + reports[i] + "'";
            body += "*-" + std::to_string(i) + ".ppm) " + mark + answer + ";;\n";
        }
        auto path = scratch / "judge.sh";
        testing::writeScript(path, body + "esac");
        return path;
    }

    std::optional<double> judgedBy(const std::filesystem::path& judge) {
        return judged(job, Codec::webp, candidate, judge, 8, 24, crops);
    }

    // Three windows stacked from top to bottom, which together cover the 8 × 24 pixels.
    const SSIM::Window crops[3] = {{0, 0, 8, 8}, {0, 8, 8, 8}, {0, 16, 8, 8}};
    std::filesystem::path candidate;
};

TEST_F(JudgingByScript, TheWorstCropDecides) {
    // The largest distance sits in the middle, so taking the first or the last crop would fail.
    // Its report also has an empty line, a space and a tab to get past.
    EXPECT_EQ(judgedBy(judge({"0.9\\n", "\\n 1.7\\t\\n", "1.2\\n"})), 1.7);
    EXPECT_FALSE(judgeLeftovers());
    // The candidate's crops stay after judging. Their header is 11 characters: 3 for "P6", 4 for
    // the size and 4 for the maximum, line feeds included.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(crop("judge-candidate", i).substr(0, 11), "P6\n8 8\n255\n");
}

// The crops are judged at once, so a crop after the failing one may already have run.
TEST_F(JudgingByScript, AFailedCropLeavesNoDistance) {
    struct Case {
        const char* name;
        std::vector<std::string> reports;
    } cases[] = {
        {"judge fails", {"0.9\\n", "fail", "1.2\\n"}},
        {"report not a number", {"0.9\\n", "inf\\n", "1.2\\n"}},
        {"empty report", {"0.9\\n", "", "1.2\\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left this mark, and the check below would pass on it even if crop 1 had
        // not run.
        std::filesystem::remove(scratch / "ran-1");
        EXPECT_EQ(judgedBy(judge(c.reports)), std::nullopt);
        EXPECT_TRUE(std::filesystem::exists(scratch / "ran-1"));
        EXPECT_FALSE(judgeLeftovers());
    }
}

TEST_F(JudgingByScript, SmallImagesAndUndecodableCandidates) {
    auto absentJudge = scratch / "no-such-judge";
    // Neither the candidate nor the judge exists, yet the answer is no distance and not an error:
    // a width of 7 is turned down before either is needed.
    EXPECT_EQ(judged(job, Codec::webp, scratch / "no-such.webp", absentJudge, 7, 24, crops),
              std::nullopt);

    testing::writeFile(scratch / "broken.webp", "RIFF\x10\0\0\0WEBPVP8 garbage");
    // A candidate that cannot be decoded throws, where a failing judge merely gives no distance.
    // The error is about the image although the judge is absent too, so decoding comes first.
    EXPECT_EQ(testing::sentenceOf([&] {
                  judged(job, Codec::webp, scratch / "broken.webp", absentJudge, 8, 24, crops);
              }),
              "Output image validation failed.");
    EXPECT_FALSE(judgeLeftovers());
}

// A real photograph (128 × 128 pixels of scikit-image's astronaut) encoded by the shipped encoders
// and judged by the shipped butteraugli_main: one crop covers it, so the protocol's distance is the
// judge's own distance between the whole photograph and the whole decoded candidate.
TEST_F(Judging, RealCandidatesGetTheRealJudgesDistance) {
    auto astronaut = ImageSource::open(testing::astronautPhotograph).decodeRGBA8();
    auto cut = PixelBuffer::make(128, 128, 4, 1);
    // Copies columns 192 to 319 of rows 160 to 287, at four bytes a pixel.
    for (int y = 0; y < 128; ++y)
        std::copy_n(astronaut.row(160 + y) + 192 * 4, 128 * 4, cut.row(y));
    // The same pixels are stored twice because avifenc is given the PNG, while the other encoders
    // and the judge read the PPM.
    PNGWriter::write(cut, scratch / "photo.png");
    PPMFile::write(cut.bytes, 128, 128, scratch / "photo.ppm");
    const std::string photo = scratch / "photo.ppm";
    const std::string photoPNG = scratch / "photo.png";
    const auto judge = helpers / "butteraugli_main";
    const auto crops = ModernQualitySearch::judgeCrops<SSIM::Window>(128, 128);
    writeCrops(job, photo, 128, 128, crops, "judge-reference");
    const std::string webp = scratch / "p.webp", avif = scratch / "p.avif",
                      jpeg = scratch / "p.jpg";
    // Cases share these files and `direct.txt`, each writing over the last, so a case must finish
    // its direct judging before the next one decodes.
    const std::string ppm = scratch / "whole.ppm", png = scratch / "whole.png";
    struct Case {
        Codec codec;
        std::string candidate;
        std::vector<std::string> encoder;
        std::vector<std::string> decoder;
        std::string whole;  // the decoder's output, the whole candidate as the judge reads it
    } cases[] = {
        {Codec::webp,
         webp,
         {"cwebp", "-q", "90", photo, "-o", webp},
         {"dwebp", "-ppm", "-o", ppm, webp},
         ppm},
        {Codec::avif,
         avif,
         {"avifenc", "-q", "70", "-s", "8", photoPNG, avif},
         {"avifdec", avif, png},
         png},
        {Codec::jpeg,
         jpeg,
         {"cjpeg", "-quality", "40", "-outfile", jpeg, photo},
         {"djpeg", "-outfile", ppm, jpeg},
         ppm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.candidate);
        // The first word names the tool and the rest are its arguments.
        ASSERT_TRUE(
            job.tools().tool(c.encoder[0], {c.encoder.begin() + 1, c.encoder.end()}).succeeded());
        ASSERT_TRUE(
            job.tools().tool(c.decoder[0], {c.decoder.begin() + 1, c.decoder.end()}).succeeded());
        // The reference goes first and the candidate second, the order `judged` uses too.
        ASSERT_TRUE(job.tools()
                        .toolAt(judge, {photo, c.whole}, {.output = scratch / "direct.txt"})
                        .succeeded());
        auto direct = JudgeProtocol::reportDistance(testing::readFile(scratch / "direct.txt"));
        ASSERT_TRUE(direct);

        auto distance = judged(job, c.codec, c.candidate, judge, 128, 128, crops);

        ASSERT_TRUE(distance);
        // An image compared with itself would have a distance near 0, so this shows that the
        // encoding really lost something and the equality below is not an empty one.
        EXPECT_GT(*distance, 0.5);
        EXPECT_DOUBLE_EQ(*distance, *direct);
        EXPECT_FALSE(judgeLeftovers());
        EXPECT_TRUE(std::filesystem::exists(scratch / "judge-candidate-0.ppm"));
    }
}

}  // namespace
}  // namespace veltrin
