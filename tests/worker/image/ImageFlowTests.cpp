#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "BoxBuilder.h"
#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinWorker/image/ImageFlow.h"
#include "VeltrinWorker/tools/PPMFile.h"
#include "WorkerRuns.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path workerProgram = VELTRIN_TEST_ROOT "/Helpers/VeltrinWorker";
const fs::path astronaut = testing::astronautPhotograph;

// A cut of a real photograph, opaque RGBA.
PixelBuffer photograph(int width, int height) {
    return testing::astronautCut(width, height, 60, 40);
}

// A PNG whose header claims `width` × `height` over the pixels of a small one; the header's
// checksum is made anew so only the size is wrong.
std::string claimingSize(std::string png, std::uint32_t width, std::uint32_t height) {
    auto put = [&png](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<unsigned char>(png[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    return png;
}

// The PNG with bytes in the middle of its compressed pixels inverted.
std::string garbled(std::string png) {
    for (std::size_t i = png.size() / 2; i < png.size() / 2 + 20; ++i)
        png[i] = static_cast<char>(~png[i]);
    return png;
}

// The PNG with the checksum of its first "IDAT" chunk made wrong.
std::string withBadPixelChecksum(std::string png) {
    const auto type = png.find("IDAT");
    std::uint32_t length = 0;
    for (std::size_t i = type - 4; i < type; ++i)
        length = length << 8 | static_cast<unsigned char>(png[i]);
    png[type + 4 + length] = static_cast<char>(~png[type + 4 + length]);
    return png;
}

// `pixels` encoded by libheif's own tool.
std::string heicOf(const PixelBuffer& pixels) {
    testing::TemporaryFolder folder;
    PNGWriter::write(pixels, folder / "photo.png");
    EXPECT_EQ(std::system(("heif-enc -q 60 '" + (folder / "photo.png").string() + "' -o '" +
                           (folder / "photo.heic").string() + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    return testing::readFile(folder / "photo.heic");
}

// A mid-grey PNG of `width` × 1 pixels at zlib's strongest level, written by libpng past its
// usual limit on width.
std::string greyLine(std::uint32_t width) {
    std::string png;
    const std::vector<png_byte> row(width, 0x80);
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    if (setjmp(png_jmpbuf(writer))) {
        ADD_FAILURE() << "libpng could not write the line";
    } else {
        png_set_write_fn(
            writer, &png,
            [](png_structp to, png_bytep data, png_size_t length) {
                static_cast<std::string*>(png_get_io_ptr(to))
                    ->append(reinterpret_cast<const char*>(data), length);
            },
            nullptr);
        png_set_user_limits(writer, 0x7fffffff, 0x7fffffff);
        png_set_compression_level(writer, 9);
        png_set_IHDR(writer, info, width, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(writer, info);
        png_write_row(writer, row.data());
        png_write_end(writer, nullptr);
    }
    png_destroy_write_struct(&writer, &info);
    return png;
}

// Runs the real worker program on one original, as the application does, in a private
// scratch folder; the original lies in a folder of its own.
class ImageFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(astronaut))
            GTEST_SKIP() << "python3-skimage's photographs are not installed";
    }

    fs::path original(const std::string& name) const { return originals / name; }

    // Each run gets a private scratch folder of its own, as each job does. `environment` holds
    // the variables the worker gets; by default a short time budget keeps the runs quick.
    WorkerResult run(const fs::path& input,
                     const std::string& environment = "VELTRIN_TIME_BUDGET=20") {
        scratch = jobs / std::to_string(++runs);
        // The launcher, result and log lie outside the scratch folder, so only the worker's own
        // files are found there.
        return testing::runWorkerOnce(
            workerProgram, WorkerRequest::make(input.string(), scratch.string()), scratch,
            originals.path(), environment.empty() ? "" : "export " + environment);
    }

    testing::TemporaryFolder jobs;
    testing::TemporaryFolder originals;
    fs::path scratch;
    int runs = 0;
};

TEST_F(ImageFlow, AHeavyBaselineJPEGBecomesALighterResultWithPreviews) {
    const auto input = original("photo.jpg");
    JPEGEncoder::write(photograph(320, 240), input, 95);
    const auto bytes = testing::readFile(input);

    // The whole time budget: on a busy machine a short one leaves the full-frame check no time
    // before the job's end, and the original is kept.
    const auto result = run(input, "");
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
    ASSERT_EQ(result.artifact, "result.jpg");
    const auto copy = scratch / "result.jpg";
    EXPECT_EQ(result.resultBytes, static_cast<std::int64_t>(fs::file_size(copy)));
    EXPECT_LT(result.resultBytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(ImageSource::open(copy).typeIdentifier(), "public.jpeg");
    const auto before = ImageSource::open(scratch / "before.png").decodeRGBA8();
    EXPECT_EQ(std::max(before.width, before.height), 320);
    EXPECT_TRUE(fs::exists(scratch / "after.png"));
    EXPECT_EQ(testing::namesIn(scratch),
              (std::set<std::string>{"request.json", "result.jpg", "before.png", "after.png"}));
    EXPECT_EQ(testing::readFile(input), bytes);
}

TEST_F(ImageFlow, AnAlreadyLightJPEGKeepsItsOriginalWithTheLaddersSentence) {
    // A smooth gradient at quality 60 from mozjpeg: already optimised, and any copy that met
    // the quality target would be heavier.
    auto gradient = PixelBuffer::make(160, 120, 4, 1);
    for (int y = 0; y < gradient.height; ++y) {
        for (int x = 0; x < gradient.width; ++x) {
            auto* pixel = gradient.row(y) + 4 * x;
            const auto level = static_cast<std::uint8_t>(100 + (6 * x + 4 * y) / 10);
            pixel[0] = level;
            pixel[1] = static_cast<std::uint8_t>(level / 2 + 40);
            pixel[2] = static_cast<std::uint8_t>(255 - level);
            pixel[3] = 255;
        }
    }
    PPMFile::write(gradient.bytes, gradient.width, gradient.height, original("gradient.ppm"));
    const auto input = original("gradient.jpg");
    ASSERT_EQ(std::system(("'" VELTRIN_TEST_ROOT "/Helpers/cjpeg' -quality 60 -outfile '" +
                           input.string() + "' '" + original("gradient.ppm").string() + "'")
                              .c_str()),
              0);
    const auto bytes = testing::readFile(input);

    // The whole time budget: on a busy machine a short one can leave the full-frame check no
    // time, which keeps the original with another sentence.
    const auto result = run(input, "");
    EXPECT_EQ(result.outcome, Outcome::unchanged);
    EXPECT_EQ(result.message, JPEGGlobalQuality::keptSentence(false));
    EXPECT_FALSE(fs::exists(scratch / "result.jpg"));
    EXPECT_EQ(testing::readFile(input), bytes);
}

TEST_F(ImageFlow, AQuicklySqueezedPNGComesBackLighterAndFaithful) {
    const auto input = original("photo.png");
    const auto pixels = photograph(160, 120);
    // zlib at level 1 leaves room for a lossless squeeze.
    testing::writeFile(input, PNGWriter::encode(pixels, {}, PNGWriter::Compression::fast));

    const auto result = run(input);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
    ASSERT_EQ(result.artifact, "result.png");
    ASSERT_TRUE(result.pngRoute.has_value());
    EXPECT_LT(result.resultBytes, static_cast<std::int64_t>(fs::file_size(input)));
    if (!isLossy(*result.pngRoute)) {
        EXPECT_EQ(ImageSource::open(scratch / "result.png").decodeRGBA8(), pixels);
    }
}

TEST_F(ImageFlow, RefusedOriginalsGetTheirSentenceAndStayAsTheyWere) {
    const auto photo = photograph(160, 120);
    auto deep = withSampleSize(photo, 2);
    const auto wholePNG = PNGWriter::encode(photo);
    const auto wholeJPEG = JPEGEncoder::encode(photo, 90);
    const auto single = heicOf(testing::opaqueRGB(photograph(16, 16)));
    const testing::Bytes tile(single.begin(), single.end());
    const auto larger = heicOf(testing::opaqueRGB(photograph(64, 64)));
    const testing::Bytes largerTile(larger.begin(), larger.end());
    struct Case {
        const char* name;
        std::string bytes;
        std::string sentence;
    } cases[] = {
        {"wide.webp", "", Refusals::sideTooLong(16384, 10, "WebP", 16383)},
        {"deep.png", PNGWriter::encode(deep), Refusals::unsupportedColourMode},
        {"cut.png", wholePNG.substr(0, 5000), Refusals::damaged("PNG")},
        {"huge.png", claimingSize(wholePNG, 8000, 5001),
         Refusals::tooManyPixels(8000, 5001, "PNG", 40)},
        {"cut.jpg", wholeJPEG.substr(0, wholeJPEG.size() / 2), Refusals::damaged("JPEG")},
        // Whole, but its compressed pixels garbled, or their checksum wrong: the image does not
        // decode.
        {"garbled.png", garbled(wholePNG), Refusals::damaged("PNG")},
        {"checksum.png", withBadPixelChecksum(wholePNG), Refusals::damaged("PNG")},
        // A profile no real one comes near (6 MiB) is a decompression bomb, not a profile.
        {"bomb.png", testing::withProfileOf(wholePNG, 6 << 20), Refusals::damaged("PNG")},
        // Images in formats the pipeline does not take, named by their extensions' usual
        // contents; a file that is no image at all is unreadable.
        {"dot.gif", std::string("GIF89a\1\0\1\0\0\0\0,\0\0\0\0\1\0\1\0\0\2\2D\1\0;", 26),
         Refusals::unsupportedFormat},
        {"scan.tiff", std::string("II*\0\x08\0\0\0\0\0\0\0\0\0", 14), Refusals::unsupportedFormat},
        {"logo.svg",
         "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" "
         "height=\"8\"/>\n",
         Refusals::unsupportedFormat},
        {"notes.png", "Best viewed at noon.", Refusals::unreadableImage},
        // Its header says it has no pixels at all.
        {"empty.heic", testing::asText(testing::withImageSize(tile, 0, 0)),
         Refusals::damaged("HEIC")},
        // 130 kB of references make 65,025 tiles of 16 × 16 pixels, each a decoder run.
        {"tiles.heic", testing::asText(testing::tiledHEIC(tile, 255, 255, 4080, 4080)),
         Refusals::damaged("HEIC")},
        // A grid of four tiles that names only one.
        {"missing.heic", testing::asText(testing::tiledHEIC(tile, 2, 2, 32, 32, 1)),
         Refusals::damaged("HEIC")},
        // 10,000 tiles of 64 × 64 pixels: more decodes than libheif allows one image.
        {"many.heic", testing::asText(testing::tiledHEIC(largerTile, 100, 100, 6400, 6400)),
         Refusals::damaged("HEIC")},
    };
    // No encoder writes a WebP wider than the format allows, so a small lossless one is given
    // the width 16384 in its header, the widest its 14 bits can say.
    const auto small = original("small.png");
    PNGWriter::write(PixelBuffer::make(16, 10, 4, 1), small);
    ASSERT_EQ(std::system(("'" VELTRIN_TEST_ROOT "/Helpers/cwebp' -quiet -lossless '" +
                           small.string() + "' -o '" + original("small.webp").string() + "'")
                              .c_str()),
              0);
    auto wide = testing::readFile(original("small.webp"));
    ASSERT_EQ(wide.substr(12, 4), "VP8L");
    std::uint32_t header = 0;
    for (int i = 0; i < 4; ++i)
        header |= std::uint32_t(static_cast<unsigned char>(wide[21 + i])) << (8 * i);
    header = (header & ~0x3FFFu) | (16384 - 1);
    for (int i = 0; i < 4; ++i)
        wide[21 + i] = static_cast<char>((header >> (8 * i)) & 0xFF);
    cases[0].bytes = wide;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = original(c.name);
        testing::writeFile(input, c.bytes);
        const auto result = run(input);
        EXPECT_EQ(result.outcome, Outcome::skipped);
        EXPECT_EQ(result.message, c.sentence);
        EXPECT_EQ(testing::readFile(input), c.bytes);
    }
}

TEST_F(ImageFlow, HeavyWebPAndAVIFPhotographsComeBackLighter) {
    const auto png = original("photo.png");
    PNGWriter::write(photograph(160, 120), png);
    struct Case {
        const char* name;
        std::string command;
    } cases[] = {
        {"photo.webp", "'" VELTRIN_TEST_ROOT "/Helpers/cwebp' -quiet -q 98 '" + png.string() +
                           "' -o '" + original("photo.webp").string() + "'"},
        {"photo.avif", "avifenc -s 8 --min 2 --max 2 '" + png.string() + "' '" +
                           original("photo.avif").string() + "' >/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system(c.command.c_str()), 0);
        const auto input = original(c.name);
        const auto result = run(input);
        ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
        EXPECT_EQ(result.artifact, "result." + fs::path(c.name).extension().string().substr(1));
        EXPECT_LT(result.resultBytes, static_cast<std::int64_t>(fs::file_size(input)));
        EXPECT_TRUE(fs::exists(scratch / "after.png"));
    }
}

// Sources off the main path: each ends with a copy or the original kept, never a failure.
TEST_F(ImageFlow, GrayTinyAndTransparentSourcesEndWithACopyOrTheOriginal) {
    const auto photo = photograph(96, 64);
    auto gray = PixelBuffer::make(96, 64, 1, 1);
    for (std::size_t i = 0; i < gray.bytes.size(); ++i)
        gray.bytes[i] = photo.bytes[i * 4 + 1];
    auto tiny = photograph(6, 6);
    auto transparent = photo;
    for (std::size_t i = 3; i < transparent.bytes.size(); i += 4)
        transparent.bytes[i] = static_cast<std::uint8_t>(i % 255);
    struct Case {
        const char* name;
        std::string bytes;
        bool gray;
    } cases[] = {
        {"gray.jpg", JPEGEncoder::encode(gray, 95), true},
        {"tiny.jpg", JPEGEncoder::encode(tiny, 95), false},
        {"gray.png", PNGWriter::encode(gray, {}, PNGWriter::Compression::fast), true},
        {"transparent.png", PNGWriter::encode(transparent, {}, PNGWriter::Compression::fast),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = original(c.name);
        testing::writeFile(input, c.bytes);
        const auto result = run(input);
        ASSERT_TRUE(result.outcome == Outcome::ready || result.outcome == Outcome::unchanged)
            << result.message;
        EXPECT_EQ(result.grayscale.value_or(false), c.gray);
        if (result.outcome == Outcome::ready) {
            EXPECT_EQ(result.resultBytes,
                      static_cast<std::int64_t>(fs::file_size(scratch / *result.artifact)));
        }
    }
}

TEST_F(ImageFlow, AHEICIsRecompressedOnlyWhenItSavesEnough) {
    const auto png = original("photo.png");
    PNGWriter::write(photograph(256, 192), png);
    // Opaque, and carrying the common sRGB profile that libpng calls incorrect.
    const auto opaque = original("opaque.png");
    PNGWriter::write(testing::opaqueRGB(photograph(256, 192)), opaque, testing::astronautProfile());
    struct Case {
        const char* name;
        fs::path png;
        const char* quality;
        Outcome outcome;
    } cases[] = {
        {"heavy.heic", png, "95", Outcome::ready},
        {"opaque.heic", opaque, "95", Outcome::ready},
        // Re-encoding a light HEIC at the platform quality saves nothing.
        {"light.heic", png, "20", Outcome::unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = original(c.name);
        ASSERT_EQ(std::system(("heif-enc -q " + std::string(c.quality) + " '" + c.png.string() +
                               "' -o '" + input.string() + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const auto bytes = testing::readFile(input);
        const auto result = run(input);
        ASSERT_EQ(result.outcome, c.outcome) << result.message;
        if (c.outcome == Outcome::ready) {
            EXPECT_EQ(result.artifact, "result.heic");
            EXPECT_EQ(result.message, HEICRecompression::published);
            EXPECT_LT(result.resultBytes, static_cast<std::int64_t>(bytes.size()));
            // The copy has an alpha plane only when the source has one, and both previews.
            EXPECT_EQ(ImageSource::open(scratch / "result.heic").properties().hasAlpha,
                      ImageSource::open(input).properties().hasAlpha);
            EXPECT_TRUE(fs::exists(scratch / "before.png"));
            EXPECT_TRUE(fs::exists(scratch / "after.png"));
        } else {
            EXPECT_FALSE(fs::exists(scratch / "result.heic"));
        }
        EXPECT_EQ(testing::readFile(input), bytes);
    }
}

// The HEIC encoder runs inside the worker, where no deadline reaches it: a photograph it
// cannot encode within the budget keeps its original with the time sentence, without trying.
TEST(HEICRoute, TheEncoderStartsOnlyWhenItsMeasuredCostFitsTheBudget) {
    struct Case {
        const char* name;
        double elapsed;
        std::int64_t width, height;
        bool fits;
    } cases[] = {
        {"12 MP", 3, 4000, 3000, true},        {"24 MP", 5, 6000, 4000, true},
        {"24 MP late", 60, 6000, 4000, false}, {"48 MP", 5, 8000, 6000, false},
        {"110 MP", 10, 10000, 11000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heicEncodeFits(c.elapsed, 100, c.width, c.height), c.fits);
    }
}

TEST_F(ImageFlow, AHEICThatCannotBeEncodedInTimeKeepsItsOriginalWithTheTimeSentence) {
    const auto png = original("photo.png");
    PNGWriter::write(photograph(256, 192), png);
    const auto input = original("heavy.heic");
    ASSERT_EQ(std::system(("heif-enc -q 95 '" + png.string() + "' -o '" + input.string() +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    const auto result = run(input, "VELTRIN_TIME_BUDGET=0");
    EXPECT_EQ(result.outcome, Outcome::unchanged);
    EXPECT_EQ(result.message, SearchBudget::ranOutOfTime);
    EXPECT_FALSE(fs::exists(scratch / "result.heic"));
}

// A grey line of 40,000,000 pixels, at the pixel ceiling, takes a few hundredths of a second to
// open but seconds for each decode of it: with half a second of budget the job ends when a
// decode finds the time gone, before it makes the previews, and says its time ran out.
TEST_F(ImageFlow, APictureTooLargeForTheTimeLeftEndsTheJobBeforeItsPreviews) {
    const auto input = original("line.png");
    testing::writeFile(input, greyLine(40'000'000));
    ASSERT_LT(fs::file_size(input), 40'000u);
    const auto result = run(input, "VELTRIN_TIME_BUDGET=0.5");
    EXPECT_EQ(result.outcome, Outcome::unchanged);
    EXPECT_EQ(result.message, SearchBudget::ranOutOfTime);
    EXPECT_FALSE(fs::exists(scratch / "before.png"));
    EXPECT_FALSE(fs::exists(scratch / "after.png"));
}

TEST_F(ImageFlow, KeepingTheScratchLeavesTheIntermediates) {
    const auto input = original("photo.png");
    testing::writeFile(input,
                       PNGWriter::encode(photograph(96, 64), {}, PNGWriter::Compression::fast));
    const auto result = run(input, "VELTRIN_TIME_BUDGET=20 VELTRIN_KEEP_SCRATCH=");
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_TRUE(fs::exists(scratch / "png-lossless.png"));
}

}  // namespace
}  // namespace veltrin
