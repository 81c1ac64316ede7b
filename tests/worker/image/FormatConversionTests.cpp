#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "WorkerRuns.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";
const fs::path astronaut = testing::astronautPhotograph;

// A cut of a real photograph, opaque RGBA.
PixelBuffer photograph(int width, int height) {
    return testing::astronautCut(width, height, 120, 60);
}

// Runs the real worker program on one original with a target format, as the application
// does, in a private scratch folder.
class FormatConversion : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(astronaut))
            GTEST_SKIP() << "python3-skimage's photographs are not installed";
    }

    fs::path original(const std::string& name) const { return originals / name; }

    WorkerResult run(const fs::path& input, ImageFormat target,
                     const fs::path& worker = helpers / "VeltrinWorker") {
        scratch = jobs / std::to_string(++runs);
        return testing::runWorkerOnce(worker,
                                      WorkerRequest::make(input.string(), scratch.string(), target),
                                      scratch, originals.path(), "export VELTRIN_TIME_BUDGET=20");
    }

    // An opaque HEIC without an alpha plane, which a JPEG can hold.
    fs::path heic(const PixelBuffer& rgba) const {
        auto rgb = PixelBuffer::make(rgba.width, rgba.height, 3, 1);
        for (std::size_t i = 0, o = 0; i < rgba.bytes.size(); i += 4, o += 3)
            std::copy_n(rgba.bytes.begin() + static_cast<std::ptrdiff_t>(i), 3,
                        rgb.bytes.begin() + static_cast<std::ptrdiff_t>(o));
        const auto png = original("for-heic.png");
        PNGWriter::write(rgb, png);
        const auto heic = original("photo.heic");
        EXPECT_TRUE(
            testing::runQuietly({"heif-enc", "-q", "90", png.string(), "-o", heic.string()}));
        return heic;
    }

    testing::TemporaryFolder jobs;
    testing::TemporaryFolder originals;
    fs::path scratch;
    int runs = 0;
};

TEST_F(FormatConversion, APNGBecomesAWebPThatDwebpOpensOrStaysWithItsSentence) {
    const auto input = original("photo.png");
    PNGWriter::write(photograph(128, 96), input);
    const auto bytes = testing::readFile(input);

    const auto result = run(input, ImageFormat::webp);
    if (result.outcome == Outcome::unchanged) {
        EXPECT_EQ(result.message, ConversionPlan::noSmallerCopy(ImageFormat::webp));
    } else {
        ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
        EXPECT_EQ(result.artifact, "result.webp");
        EXPECT_EQ(result.message, "WebP copy · Veltrin quality · original preserved");
        EXPECT_TRUE(
            testing::runQuietly({(helpers / "dwebp").string(), (scratch / "result.webp").string(),
                                 "-o", original("back.png").string()}));
        EXPECT_TRUE(fs::exists(scratch / "after.png"));
    }
    EXPECT_EQ(testing::readFile(input), bytes);
}

TEST_F(FormatConversion, ATransparentPNGKeepsItsAlphaExactlyAsAWebP) {
    auto pixels = photograph(128, 96);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            pixels.row(y)[x * 4 + 3] = static_cast<std::uint8_t>(x < 32 ? 0 : (x * 2) % 256);
    const auto input = original("clear.png");
    PNGWriter::write(pixels, input);

    const auto result = run(input, ImageFormat::webp);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
    const auto copy = ImageSource::open(scratch / "result.webp").decodeRGBA8();
    ASSERT_EQ(copy.width, pixels.width);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            ASSERT_EQ(copy.row(y)[x * 4 + 3], pixels.row(y)[x * 4 + 3]) << x << "," << y;
}

TEST_F(FormatConversion, APNGBecomesAnAVIFThatAvifdecOpens) {
    const auto input = original("photo.png");
    PNGWriter::write(photograph(96, 72), input);

    const auto result = run(input, ImageFormat::avif);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_EQ(result.artifact, "result.avif");
    EXPECT_EQ(result.message, ConversionPlan::published(ImageFormat::avif));
    EXPECT_TRUE(
        testing::runQuietly({(helpers / "avifdec").string(), (scratch / "result.avif").string(),
                             original("back.png").string()}));
}

TEST_F(FormatConversion, RefusedTargetsGetThePlansSentenceBeforeAnyWork) {
    auto gray = PixelBuffer::make(64, 48, 1, 1);
    for (std::size_t i = 0; i < gray.bytes.size(); ++i)
        gray.bytes[i] = static_cast<std::uint8_t>(i * 7);
    PNGWriter::write(gray, original("gray.png"));
    PNGWriter::write(photograph(64, 48), original("photo.png"));
    // Too long a side for WebP, though a PNG may have it.
    PNGWriter::write(PixelBuffer::make(20000, 2, 4, 1), original("long.png"));
    struct Case {
        const char* name;
        ImageFormat target;
        std::string sentence;
    } cases[] = {
        {"gray.png", ImageFormat::webp,
         ConversionPlan::grayscaleIsNotConvertible(ImageFormat::webp)},
        {"photo.png", ImageFormat::jpeg, ConversionPlan::jpegIsNotATarget},
        {"photo.png", ImageFormat::heic, ConversionPlan::heicIsNotATarget},
        {"long.png", ImageFormat::webp, Refusals::sideTooLong(20000, 2, "WebP", 16383)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(original(c.name), c.target);
        EXPECT_EQ(result.outcome, Outcome::skipped);
        EXPECT_EQ(result.message, c.sentence);
        // Nothing beyond the job core's working copy: no decoder or encoder ran.
        EXPECT_EQ(testing::namesIn(scratch),
                  (std::set<std::string>{"request.json", "source-copy.png"}));
    }
}

TEST_F(FormatConversion, AHEICBecomesAJPEGThatDjpegOpens) {
    const auto input = heic(photograph(128, 96));

    const auto result = run(input, ImageFormat::jpeg);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_EQ(result.artifact, "result.jpg");
    EXPECT_EQ(result.message, ConversionPlan::published(ImageFormat::jpeg));
    EXPECT_TRUE(
        testing::runQuietly({(helpers / "djpeg").string(), "-outfile",
                             original("back.ppm").string(), (scratch / "result.jpg").string()}));
    EXPECT_FALSE(fs::exists(scratch / "jpeg-source.icc"));
}

TEST_F(FormatConversion, AHEICWithoutAReferenceDecoderIsRefused) {
    const auto input = heic(photograph(64, 48));
    // A worker with no heif-dec beside it, and none named by the environment.
    const auto lonely = originals / "lonely";
    fs::create_directory(lonely);
    fs::copy_file(helpers / "VeltrinWorker", lonely / "VeltrinWorker");

    const auto result = run(input, ImageFormat::jpeg, lonely / "VeltrinWorker");
    EXPECT_EQ(result.outcome, Outcome::skipped);
    EXPECT_EQ(result.message, ConversionPlan::heicHasNoReferenceDecoder);
}

TEST_F(FormatConversion, ASourceAskedForItsOwnFormatGoesThroughTheImageFlow) {
    const auto input = original("photo.png");
    // zlib at level 1 leaves room for the image flow's lossless squeeze.
    testing::writeFile(input,
                       PNGWriter::encode(photograph(96, 72), {}, PNGWriter::Compression::fast));

    const auto result = run(input, ImageFormat::png);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_EQ(result.artifact, "result.png");
    EXPECT_TRUE(result.pngRoute.has_value());
}

}  // namespace
}  // namespace veltrin
