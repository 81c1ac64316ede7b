#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinWorker/image/ConversionReference.h"
#include "VeltrinWorker/job/Compressor.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";

PixelBuffer gradient(int width, int height) {
    auto pixels = PixelBuffer::make(width, height, 3, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* pixel = pixels.row(y) + x * 3;
            pixel[0] = static_cast<std::uint8_t>(x * 4);
            pixel[1] = static_cast<std::uint8_t>(y * 5);
            pixel[2] = static_cast<std::uint8_t>((x + y) * 2);
        }
    return pixels;
}

std::string thrownSentence(const std::function<void()>& call) {
    try {
        call();
    } catch (const VeltrinError& error) {
        return error.what();
    }
    return "";
}

class ConversionReference : public ::testing::Test {
  protected:
    Compressor job(const std::string& extension) {
        return Compressor(
            WorkerRequest::make((originals / ("photo." + extension)).string(), scratch.path()),
            CompressorFlows::built(), helpers);
    }

    testing::TemporaryFolder originals;
    testing::TemporaryFolder scratch;
};

TEST_F(ConversionReference, HEIFDecSizeMustMatchTheSourceTurnedByItsOrientation) {
    const auto png = originals / "source.png";
    PNGWriter::write(gradient(64, 48), png);
    const auto heic = job("heic");
    ASSERT_TRUE(
        testing::runQuietly({"heif-enc", "-q", "80", png.string(), "-o", heic.input().string()}));
    const auto decoded = DecodedImage::open(heic.input());
    const auto colour = sourceColour(ImageFormat::heic, decoded.properties, "");
    auto sideways = decoded;
    sideways.pixels = PixelBuffer::make(48, 64, 4, 1);
    sideways.properties.width = 48;
    sideways.properties.height = 64;
    struct Case {
        const char* name;
        const DecodedImage& image;
        int orientation;
        bool fits;
    } cases[] = {
        {"upright", decoded, 1, true},
        {"turned by the container", sideways, 6, true},
        {"same size but turned", decoded, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fits) {
            const auto prepared = heicReference(heic, c.image, c.orientation, colour, true);
            EXPECT_EQ(prepared.image.width(), 64);
            EXPECT_TRUE(fs::exists(scratch / "jpeg-source.ppm"));
            EXPECT_TRUE(fs::exists(scratch / "jpeg-source.icc"));
        } else {
            EXPECT_EQ(thrownSentence([&] { heicReference(heic, c.image, 6, colour, false); }),
                      "Output image validation failed.");
        }
        EXPECT_FALSE(fs::exists(scratch / "heif-dec.png"));
    }
}

TEST_F(ConversionReference, EachFormatsOwnDecoderMakesTheReferenceOrCallsTheFileDamaged) {
    const auto pixels = gradient(40, 30);
    const auto image = DecodedImage::inSRGB(withSampleSize(pixels, 1), false);
    const auto png = originals / "source.png";
    PNGWriter::write(pixels, png);
    struct Case {
        const char* extension;
        ImageFormat format;
        std::vector<std::string> encode;  // makes the working copy from `png`
    } cases[] = {
        {"jpg", ImageFormat::jpeg, {"cjpeg", "-outfile", "@", png.string()}},
        {"webp", ImageFormat::webp, {"cwebp", "-quiet", png.string(), "-o", "@"}},
        {"avif", ImageFormat::avif, {"avifenc", png.string(), "@"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        fs::remove_all(scratch.path());
        fs::create_directory(scratch.path());
        const auto source = job(c.extension);
        auto command = c.encode;
        command[0] = (helpers / command[0]).string();
        for (auto& argument : command)
            if (argument == "@")
                argument = source.input().string();
        ASSERT_TRUE(testing::runQuietly(command));
        const auto reference = referenceDecode(source, c.format, image);
        EXPECT_EQ(reference, scratch / "convert-source.png");
        EXPECT_EQ(DecodedImage::open(reference).width(), 40);
        EXPECT_FALSE(fs::exists(scratch / "convert-source.ppm"));

        testing::writeFile(source.input(), "not an image at all");
        EXPECT_EQ(thrownSentence([&] { referenceDecode(source, c.format, image); }),
                  Refusals::damaged(title(c.format)));
    }
}

TEST_F(ConversionReference, APNGIsItsOwnReferenceAndHEICHasNone) {
    const auto source = job("png");
    PNGWriter::write(gradient(8, 8), source.input());
    const auto image = DecodedImage::open(source.input());
    EXPECT_EQ(referenceDecode(source, ImageFormat::png, image), source.input());
    EXPECT_EQ(testing::namesIn(scratch.path()),
              std::set<std::string>{source.input().filename().string()});
    EXPECT_EQ(thrownSentence([&] { referenceDecode(source, ImageFormat::heic, image); }),
              ConversionPlan::heicHasNoReferenceDecoder);
}

}  // namespace
}  // namespace veltrin
