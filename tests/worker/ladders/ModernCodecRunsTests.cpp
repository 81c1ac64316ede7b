/*
 * Runs the AVIF and WebP encoders end to end on small images, with real command-line tools and
 * real files. The fixture writes a source PNG into a scratch folder, makes the job's working copy
 * from it, and the test then calls encodeAVIF or encodeWebP to fill `copy`. Tests check the
 * returned outcome or the refusal sentence, and then what is left on disk. The time budget rule is
 * also tested alone, as plain arithmetic without files.
 */
#include <gtest/gtest.h>

#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/AlphaPlane.h"
#include "VeltrinWorker/image/PixelStorage.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/ladders/ModernCodecRuns.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// 48 × 48 pixels of scikit-image's astronaut: a photograph that lossy codecs shrink.
PixelBuffer photograph() {
    return testing::astronautCut(48, 48, 200, 180);
}

// Four flat colours in stripes: a graphic that lossless WebP stores in a few bytes.
PixelBuffer graphic() {
    auto pixels = PixelBuffer::make(64, 64, 4, 1);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            auto* p = pixels.row(y) + x * 4;
            // Cells are 8 pixels wide and 16 tall, and each row of cells shifts the colours by
            // one. At x = 20, y = 40 the band is (2 + 2) % 4 = 0, which gives the colour 0, 255,
            // 30.
            const int band = (x / 8 + y / 16) % 4;
            p[0] = static_cast<std::uint8_t>(60 * band);
            p[1] = static_cast<std::uint8_t>(255 - 50 * band);
            p[2] = static_cast<std::uint8_t>(band == 2 ? 255 : 30);
            p[3] = 255;
        }
    }
    return pixels;
}

// A job whose working copy is "source-copy.<extension>", with the shipped tools and judge.
class CodecRun : public ::testing::Test {
  protected:
    void start(const std::string& extension) {
        // Replaces any earlier job, so a test can call this again. The request names
        // "photo.<extension>", which the fixture never creates; tests fill job->input() instead.
        job.emplace(WorkerRequest::make((scratch / ("photo." + extension)).string(),
                                        scratch.path().string()),
                    CompressorFlows::built(), helpers);
    }

    // Writes the source PNG and makes the working copy from it with `encoder` (none: the PNG).
    void stage(const PixelBuffer& pixels, const std::string& extension,
               const std::vector<std::string>& encoder = {}) {
        // The job must exist first, because both the working copy's path and the tool runner come
        // from it.
        start(extension);
        PNGWriter::write(pixels, png);
        if (encoder.empty()) {
            fs::copy_file(png, job->input());
            return;
        }
        auto arguments = encoder;
        // The first element names the program, and the rest are its arguments.
        arguments.erase(arguments.begin());
        // A failed assertion here only leaves stage(); the calling test carries on with the
        // failure recorded.
        ASSERT_TRUE(job->tools().tool(encoder.front(), arguments).succeeded());
    }

    bool ran(const std::string& program, const std::vector<std::string>& arguments) {
        return job->tools().tool(program, arguments).succeeded();
    }

    // Looks for files an encoder should have cleared away after its search. It sees only the top
    // level of the folder and matches "-q" anywhere in a name, so a test file named that way would
    // count as a leftover.
    bool searchLeftovers() const {
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            const auto name = entry.path().filename().string();
            if (name.find("-q") != std::string::npos || name.starts_with("judge-") ||
                name == "lossless.webp")
                return true;
        }
        return false;
    }

    // Declared first because `png` and `copy` are built from it, and so that the job is destroyed
    // before the folder.
    testing::TemporaryFolder scratch;
    std::optional<Compressor> job;
    const std::string png = scratch / "prepared.png";
    const std::string copy = scratch / "result.out";
};

TEST_F(CodecRun, APNGAskedForAVIFGivesAnAVIFThatAvifdecOpens) {
    stage(photograph(), "png");
    const auto original = DecodedImage::open(png);
    EXPECT_EQ(encodeAVIF(*job, original, fs::path(png), copy), ModernLossy::written());
    EXPECT_LT(fileSize(copy), fileSize(job->input()));
    EXPECT_EQ(ImageSource::open(copy).typeIdentifier(), "public.avif");
    EXPECT_TRUE(ran("avifdec", {copy, scratch / "check.png"}));
    EXPECT_EQ(DecodedImage::open(scratch / "check.png").width(), 48);
    EXPECT_FALSE(searchLeftovers());
}

TEST_F(CodecRun, AnAVIFSourceWithoutASmallerCopyHandsBackItsOwnBytes) {
    // Encoded far below the searched qualities, the source beats every candidate.
    const std::string source = scratch / "source-copy.avif";
    stage(photograph(), "avif", {"avifenc", "-q", "5", "-s", "8", png, source});
    const auto original = DecodedImage::open(source);
    // Without a prepared PNG the run decodes the source itself, which leaves "avif-decoded.png"
    // behind. The source's bytes then land in `copy`, and the outcome is the same written() as for
    // a fresh encode.
    EXPECT_EQ(encodeAVIF(*job, original, std::nullopt, copy), ModernLossy::written());
    EXPECT_EQ(testing::readFile(copy), testing::readFile(source));
    EXPECT_TRUE(fs::exists(scratch / "avif-decoded.png"));
    // The same outcome from a prepared PNG keeps the original without a sentence.
    fs::remove(copy);
    EXPECT_EQ(encodeAVIF(*job, original, fs::path(png), copy), ModernLossy::kept());
    EXPECT_FALSE(fs::exists(copy));
}

// One avifenc probe of a 40-megapixel photograph alone runs past the budget, so such a run is
// not started; a smaller one, or one from a prepared PNG, starts while its measured cost fits.
TEST(AVIFRunTime, ARunStartsOnlyWhenItsMeasuredCostFitsTheBudget) {
    // Rows come in pairs that differ in one input. At 24 MP, going from 2 to 20 seconds elapsed
    // turns a fit into a refusal; at 30 MP and 5 seconds, having to decode the source does. The
    // last row is refused on time alone, since 101 is already past the budget of 100.
    struct Case {
        const char* name;
        double elapsed;
        std::int64_t width, height;
        bool decodesSource;
        bool fits;
    } cases[] = {
        {"40 MP AVIF at the start", 1, 7300, 5470, true, false},
        {"40 MP from a prepared PNG", 1, 7300, 5470, false, false},
        {"24 MP AVIF at the start", 2, 6000, 4000, true, true},
        {"24 MP AVIF after 20 s", 20, 6000, 4000, true, false},
        {"30 MP from a prepared PNG", 5, 6000, 5000, false, true},
        {"30 MP AVIF", 5, 6000, 5000, true, false},
        {"a thumbnail past the budget", 101, 48, 48, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(avifRunFits(c.elapsed, 100, c.width, c.height, c.decodesSource), c.fits);
    }
}

TEST_F(CodecRun, AnAVIFRunThatCannotEndInTimeKeepsTheOriginalWithoutDecoding) {
    const std::string source = scratch / "source-copy.avif";
    stage(photograph(), "avif", {"avifenc", "-q", "60", "-s", "8", png, source});
    WorkerSettings noTime;
    noTime.timeBudget = 0;
    // The fixture's job has already made the working copy with avifenc; this second context takes
    // over the same request with no time at all.
    JobContext late(job->request(), noTime, helpers);
    const auto original = DecodedImage::open(source);
    const std::string sentence =
        "Original kept · time ran out before an AVIF copy met Veltrin's quality limit";
    EXPECT_EQ(encodeAVIF(late, original, std::nullopt, copy), ModernLossy::kept(sentence));
    // The sentence must reach the run state as well as the returned outcome.
    EXPECT_TRUE(late.runState().saidStoppedByTime(sentence));
    EXPECT_FALSE(fs::exists(scratch / "avif-faithful.png"));
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(CodecRun, ADamagedAVIFSourceIsRefused) {
    start("avif");
    // The explicit length keeps the leading zero bytes, which would otherwise end the string at
    // once. The literal is split because "f" is a hex digit and would be read as part of \x1c. The
    // header announces a box of 28 bytes, but the file holds only 12 + 6 = 18.
    testing::writeFile(job->input(), std::string("\0\0\0\x1c"
                                                 "ftypavif",
                                                 12) +
                                         "broken");
    // The damaged file can't supply a reference, so an unrelated image stands in; the refusal has
    // to come from reading the input.
    const auto original = DecodedImage::inSRGB(graphic(), false);
    EXPECT_EQ(testing::sentenceOf([&] { encodeAVIF(*job, original, std::nullopt, copy); }),
              Refusals::damaged("AVIF"));
}

TEST_F(CodecRun, AnRGBAPNGKeepsItsTransparencyExactlyInWebP) {
    auto pixels = photograph();
    for (int y = 0; y < 48; ++y) {
        // The left third is fully transparent, and the rest runs by row from 3 to 5 × 47 + 3 =
        // 238, so no pixel is opaque and a loss in any row would show.
        for (int x = 0; x < 48; ++x)
            pixels.row(y)[x * 4 + 3] = static_cast<std::uint8_t>(x < 16 ? 0 : 5 * y + 3);
    }
    stage(pixels, "png");
    const auto reference = DecodedImage::open(png);
    ASSERT_TRUE(reference.hasAlpha());
    EXPECT_EQ(encodeWebP(*job, png, reference, copy), ModernLossy::written());
    const auto result = DecodedImage::open(copy);
    // Compared with the plane built above and without tolerance: the colours may change, the alpha
    // may not.
    EXPECT_EQ(alphaPlane(result.pixels, result.hasAlpha()), alphaPlane(pixels, true));
    EXPECT_FALSE(searchLeftovers());
}

TEST_F(CodecRun, TheWebPSourcesStorageDecidesWhetherTheLosslessCopyCompetes) {
    struct Case {
        const char* name;
        PixelBuffer pixels;
        // The empty strings are places for the input and output paths, which aren't known until
        // the loop has started a job.
        std::vector<std::string> encoder;  // the working copy from "prepared.png"
        bool losslessResult;
    } cases[] = {
        {"lossless graphic", graphic(), {"cwebp", "-lossless", "-q", "0", "", "-o", ""}, true},
        {"lossy photograph", photograph(), {"cwebp", "-q", "100", "", "-o", ""}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous round's result and candidates, which would otherwise confuse the
        // checks below. The folder is made again because the fixture's paths still point into it.
        fs::remove_all(scratch.path());
        fs::create_directory(scratch.path());
        start("webp");
        // The input sits third from the end in both rows, before "-o" and the output: index 4 of 7
        // in the first, 3 of 6 in the second. stage() then starts the job once more.
        c.encoder[c.encoder.size() - 3] = png;
        c.encoder.back() = job->input();
        stage(c.pixels, "webp", c.encoder);
        const auto reference = DecodedImage::open(png);
        EXPECT_EQ(encodeWebP(*job, png, reference, copy), ModernLossy::written());
        EXPECT_EQ(storesPixelsLosslessly(copy), c.losslessResult);
        EXPECT_FALSE(searchLeftovers());
    }
}

TEST_F(CodecRun, ALosslessWebPThatFailsThePixelCheckIsThrownAndLeavesNoCopy) {
    // Checked against the inverted photograph, the lossy copy fails and so does the lossless one.
    stage(photograph(), "png");
    auto inverted = photograph();
    for (std::size_t i = 0; i < inverted.bytes.size(); ++i) {
        // Every fourth byte is alpha and stays as it is, so only colour differs: 200 becomes 55.
        if (i % 4 != 3)
            inverted.bytes[i] = static_cast<std::uint8_t>(255 - inverted.bytes[i]);
    }
    const auto reference = DecodedImage::inSRGB(inverted, false);
    // The encoder still reads the true photograph from `png`; only the reference it is judged
    // against is inverted.
    EXPECT_EQ(testing::sentenceOf([&] { encodeWebP(*job, png, reference, copy); }),
              "The compressed image differed too much from the original.");
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(searchLeftovers());
}

}  // namespace
}  // namespace veltrin
