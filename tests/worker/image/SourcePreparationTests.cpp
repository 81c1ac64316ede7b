/*
 * Exercises the step that makes a source image upright and, where needed, converts it to sRGB
 * before compression. A test stages encoded bytes as a job's working copy, decodes them, and hands
 * that image to prepare() with an orientation and a colour decision. The result is empty when
 * nothing needs doing, "restaged" when the working copy itself was replaced, or "decoded" when the
 * pixels come back in memory with files written beside them. The tests compare those pixels with
 * separately computed ones and check which intermediate files remain.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cstdlib>

#include "ColourProfiles.h"
#include "PPMImage.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/Orientation.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinWorker/image/SourcePreparation.h"
#include "VeltrinWorker/job/Compressor.h"

extern char** environ;

namespace veltrin {
namespace {

using namespace SourcePreparation;
namespace fs = std::filesystem;

// The macro has to expand to a string literal, since the compiler joins it to the text after it.
const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// Smooth gradients with a different colour in each quadrant, so a turn shows.
PixelBuffer quadrants(int width, int height, int channels = 3) {
    auto pixels = PixelBuffer::make(width, height, channels, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each half contributes 0 or 1, and the vertical one counts double, which numbers the
            // quadrants 0 to 3 row by row. In a 64 × 48 image, (40, 30) gives 1 + 2 = 3.
            int quadrant = (x * 2 / width) + 2 * (y * 2 / height);
            std::uint8_t* pixel = pixels.row(y) + x * channels;
            // The separate alpha values, 100 to 220 in steps of 40, apply at index 3 and so to
            // four-channel images. In a two-channel image the second channel takes the colour
            // formula, even where a test uses it as alpha.
            for (int c = 0; c < channels; ++c)
                pixel[c] = static_cast<std::uint8_t>(
                    c == 3 ? 100 + quadrant * 40 : (quadrant * 60 + c * 70 + (x + y) / 8) % 256);
        }
    return pixels;
}

// The JPEG with an EXIF segment holding only `orientation`, right after its start marker.
std::string withOrientation(const std::string& jpeg, int orientation) {
    // The fields are big-endian, as the leading MM declares, so the orientation goes in the second
    // byte of its pair.
    const char tiff[] = {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                         0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, static_cast<char>(orientation),
                         0,    0,    0, 0,  0, 0};
    std::string exif = std::string("Exif\0\0", 6) + std::string(tiff, sizeof tiff);
    // The length is big-endian and counts its own two bytes but not the marker: 6 + 26 bytes of
    // content give 34.
    std::string length{static_cast<char>((exif.size() + 2) >> 8),
                       static_cast<char>((exif.size() + 2) & 0xff)};
    return jpeg.substr(0, 2) + "\xff\xe1" + length + exif + jpeg.substr(2);
}

// Mean absolute difference of two RGBA images of one size.
double difference(const PixelBuffer& a, const PixelBuffer& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // Buffers of different lengths can't be walked together. 255 is the largest possible mean, so
    // it fails each upper limit the tests set.
    if (a.bytes.size() != b.bytes.size())
        return 255;
    double sum = 0;
    // Bytes are promoted to int before the subtraction, so 10 - 20 is -10 rather than a wrapped
    // 246.
    for (std::size_t at = 0; at < a.bytes.size(); ++at)
        sum += std::abs(a.bytes[at] - b.bytes[at]);
    return sum / double(a.bytes.size());
}

class Preparation : public ::testing::Test {
  protected:
    // No test creates the named photo. The path supplies the extension, and the bytes reach the
    // job through stage().
    Compressor job(const std::string& extension) {
        return Compressor(
            WorkerRequest::make((originals / ("photo." + extension)).string(), scratch.path()),
            CompressorFlows::built(), helpers);
    }

    // Puts `bytes` as the working copy of a job over a file of `extension` and opens it.
    DecodedImage stage(const JobContext& job, const std::string& bytes) {
        testing::writeFile(job.input(), bytes);
        return decodedNow(job.input());
    }

    DecodedImage jpeg(const JobContext& job, int width, int height, int orientation,
                      const std::string& profile = {}) {
        return stage(job,
                     withOrientation(JPEGEncoder::encode(quadrants(width, height), 95, profile),
                                     orientation));
    }

    bool has(const std::string& name) const { return fs::exists(scratch / name); }

    // GoogleTest builds a new fixture for each test, so both folders start out fresh. Tests that
    // loop over cases give each job a folder of its own, so files left by one case can't affect
    // the checks of the next.
    testing::TemporaryFolder originals;
    testing::TemporaryFolder scratch;
};

TEST_F(Preparation, AnUprightSourceInItsOwnColoursNeedsNothing) {
    auto photo = job("jpg");
    auto image = jpeg(photo, 64, 48, 1, ColourProfile::sRGB().iccData());
    // An embedded sRGB profile has to count as "as is"; otherwise this image would be converted
    // for no gain.
    auto colour = sourceColour(ImageFormat::jpeg, image.properties, image.properties.profileName);
    EXPECT_EQ(colour, SourceColour::asIs());
    EXPECT_FALSE(prepare(photo, ImageFormat::jpeg, image, 1, colour));
    EXPECT_FALSE(has("codec.log")) << "a tool ran";
}

TEST_F(Preparation, AJPEGIsTurnedWithoutLossWhenItsSizeAllows) {
    auto photo = job("jpg");
    // Both sides are multiples of 16, 64 × 16 and 48 × 16, so there are no partial JPEG blocks at
    // the edges and the turn can rearrange blocks without encoding again. The next test uses 1001
    // × 767, where this doesn't work out.
    auto image = jpeg(photo, 1024, 768, 6);
    ASSERT_EQ(image.properties.orientation, 6);
    auto prepared = prepare(photo, ImageFormat::jpeg, image, 6, SourceColour::asIs());
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->kind, PreparedSource::Kind::restaged);
    EXPECT_FALSE(prepared->png());
    auto working = decodedNow(photo.input());
    EXPECT_EQ(working.properties.width, 768);
    EXPECT_EQ(working.properties.height, 1024);
    EXPECT_EQ(working.properties.orientation, 1);
    // Its EXIF stays, now saying the pixels are upright.
    EXPECT_NE(testing::readFile(photo.input()).find(std::string("Exif\0\0MM", 8)),
              std::string::npos);
    // Turning the JPEG and then decoding it can round differently from decoding first and then
    // turning, hence a small tolerance instead of equality.
    EXPECT_LT(difference(working.pixels, Orientation::upright(image.pixels, 6)), 1.5);
    // The replaced working copy must end up readable and writable by its owner and closed to
    // everyone else.
    EXPECT_EQ(fs::status(photo.input()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The first two names belong to the decoding path, so finding them would mean that the
    // lossless turn wasn't what produced the result.
    for (auto name : {"prepared.png", "jpeg-source.ppm", "rotated-source.jpg"})
        EXPECT_FALSE(has(name)) << name;
}

TEST_F(Preparation, AJPEGOfAnotherSizeIsDecodedAndTurnedInMemory) {
    // djpeg writes RGB, so a gray JPEG is staged as RGB too.
    for (int channels : {3, 1}) {
        SCOPED_TRACE(channels);
        testing::TemporaryFolder folder;
        Compressor photo(WorkerRequest::make((originals / "photo.jpg").string(), folder.path()),
                         CompressorFlows::built(), helpers);
        auto image = stage(
            photo, withOrientation(JPEGEncoder::encode(quadrants(1001, 767, channels), 95), 6));
        // Kept to show that the decoding path leaves the working copy byte for byte as it was,
        // unlike the restaging above.
        const auto before = testing::readFile(photo.input());
        auto prepared = prepare(photo, ImageFormat::jpeg, image, 6, SourceColour::asIs());
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->kind, PreparedSource::Kind::decoded);
        EXPECT_EQ(prepared->png(), folder / "prepared.png");
        EXPECT_EQ(prepared->image.properties.model, ColourModel::rgb);
        EXPECT_EQ(testing::readFile(photo.input()), before);
        EXPECT_LT(difference(prepared->image.pixels, Orientation::upright(image.pixels, 6)), 1.0);
        auto staged = testing::readPPM(folder / "jpeg-source.ppm");
        // Orientation 6 is a quarter turn, so 1001 × 767 becomes 767 × 1001.
        EXPECT_EQ(staged.width, 767);
        EXPECT_EQ(staged.height, 1001);
        // The staged file and the image in memory must hold the same pixels exactly, so whichever
        // of them is read later gives the same result.
        EXPECT_EQ(staged.rgba(), prepared->image.pixels.bytes);
        for (auto name : {"prepare-djpeg.ppm", "rotated-source.jpg"})
            EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
}

TEST_F(Preparation, AWideGamutJPEGIsConvertedToSRGB) {
    auto photo = job("jpg");
    auto wide = testing::rgbProfile("Wide Test RGB", testing::Primaries::rec2020, 2.2);
    auto image = jpeg(photo, 200, 120, 1, wide);
    auto colour = sourceColour(ImageFormat::jpeg, image.properties, image.properties.profileName);
    ASSERT_EQ(colour, SourceColour::convert("Wide Test RGB"));
    auto prepared = prepare(photo, ImageFormat::jpeg, image, 1, colour);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->kind, PreparedSource::Kind::decoded);
    // After conversion the image carries no profile of its own; the sRGB profile is written beside
    // the PPM instead.
    EXPECT_TRUE(prepared->image.properties.iccProfile.empty());
    EXPECT_EQ(testing::readFile(scratch / "jpeg-source.icc"), ColourProfile::sRGB().iccData());
    EXPECT_EQ(testing::readPPM(scratch / "jpeg-source.ppm").rgba(), prepared->image.pixels.bytes);
    auto expected = ColourConversion::toSRGB(image.pixels, *image.colourSpace(), 1);
    EXPECT_LT(difference(prepared->image.pixels, expected), 1.0);
    // The check above would also pass if neither conversion changed anything, so the result must
    // be clearly away from the source pixels too.
    EXPECT_GT(difference(prepared->image.pixels, image.pixels), 5.0);
}

TEST_F(Preparation, APNGIsReplacedByItsUprightSRGBCopy) {
    // The orientation goes straight to prepare(), as the encoder isn't given one. Both 5 and 7
    // swap the sides, so 30 × 20 comes out as 20 × 30.
    struct Case {
        const char* name;
        PixelBuffer pixels;
        std::string profile;
        int orientation;
        SourceColour colour;
        ColourModel model;
        bool hasAlpha;
    } cases[] = {
        {"gray with alpha, turned", quadrants(30, 20, 2), "", 5, SourceColour::asIs(),
         ColourModel::gray, true},
        {"linear sRGB, converted", quadrants(30, 20, 3),
         testing::rgbProfile("Linear sRGB", testing::Primaries::sRGB, 1.0), 7,
         SourceColour::convert("Linear sRGB"), ColourModel::rgb, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder folder;
        Compressor png(WorkerRequest::make((originals / "photo.png").string(), folder.path()),
                       CompressorFlows::built(), helpers);
        auto image = stage(png, PNGWriter::encode(c.pixels, c.profile));
        auto prepared = prepare(png, ImageFormat::png, image, c.orientation, c.colour);
        ASSERT_TRUE(prepared);
        // For a PNG the result goes back into the working copy, so there is no separate
        // prepared.png to look for.
        EXPECT_EQ(prepared->kind, PreparedSource::Kind::restaged);
        EXPECT_FALSE(fs::exists(folder / "prepared.png"));
        auto working = decodedNow(png.input());
        EXPECT_EQ(working.properties.model, c.model);
        EXPECT_EQ(working.properties.hasAlpha, c.hasAlpha);
        EXPECT_TRUE(working.properties.iccProfile.empty());
        // The expected pixels are converted first and turned afterwards. A turn just moves pixels,
        // so the order doesn't affect their colours.
        auto expected = c.colour.converts()
                            ? ColourConversion::toSRGB(image.pixels, *image.colourSpace(), 1)
                            : image.pixels;
        // PNG stores pixels exactly, so the limit is close to zero, where the JPEG tests allow 1.0
        // or 1.5.
        EXPECT_LT(difference(working.pixels, Orientation::upright(expected, c.orientation)), 0.01);
    }
}

TEST_F(Preparation, WebPAndAVIFAreDecodedByTheirReferenceDecoders) {
    PNGWriter::write(quadrants(40, 24), originals / "plain.png");
    const auto plain = (originals / "plain.png").string();
    // Each command must end with its output path, because encode.back() is read below to stage the
    // file. Both cases are prepared with orientation 6, yet the expected size swaps from 40 × 24
    // to 24 × 40 for the WebP alone.
    struct Case {
        const char* name;
        std::string extension;
        ImageFormat format;
        std::vector<std::string> encode;
        std::string decodeFile;
        int width;
        int height;
    } cases[] = {
        // A WebP is turned; avifdec's output is taken as already upright.
        {"WebP",
         "webp",
         ImageFormat::webp,
         {"cwebp", "-quiet", "-q", "90", plain, "-o", (originals / "a.webp").string()},
         "prepare-dwebp.png",
         24,
         40},
        {"AVIF",
         "avif",
         ImageFormat::avif,
         {"avifenc", "-s", "10", plain, (originals / "a.avif").string()},
         "prepare-avifdec.png",
         40,
         24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing::runQuietly(c.encode));
        testing::TemporaryFolder folder;
        Compressor photo(
            WorkerRequest::make((originals / ("photo." + c.extension)).string(), folder.path()),
            CompressorFlows::built(), helpers);
        auto image = stage(photo, testing::readFile(c.encode.back()));
        auto prepared = prepare(photo, c.format, image, 6, SourceColour::asIs());
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->kind, PreparedSource::Kind::decoded);
        EXPECT_EQ(prepared->image.pixels.width, c.width);
        EXPECT_EQ(prepared->image.pixels.height, c.height);
        EXPECT_TRUE(fs::exists(folder / "prepared.png"));
        // The decoder's own output is an intermediate and must be gone once prepared.png is in
        // place.
        EXPECT_FALSE(fs::exists(folder / c.decodeFile));
    }
}

TEST_F(Preparation, ADamagedJPEGIsRefused) {
    auto photo = job("jpg");
    auto intact = JPEGEncoder::encode(quadrants(1001, 767), 90);
    // Decoded while the file is still whole, so `image` is valid and the damage is first met when
    // prepare() reads the working copy again.
    auto image = stage(photo, intact);
    // Half the data is cut away, and orientation 6 is added so that there is work to do. The size
    // of 1001 × 767 rules out the lossless turn.
    testing::writeFile(photo.input(), withOrientation(intact.substr(0, intact.size() / 2), 6));
    try {
        prepare(photo, ImageFormat::jpeg, image, 6, SourceColour::asIs());
        FAIL() << "no refusal";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), Refusals::damaged("JPEG"));
    }
    // Whatever djpeg wrote before failing must not outlive the refusal.
    EXPECT_FALSE(has("prepare-djpeg.ppm"));
}

TEST_F(Preparation, OpeningRefusesAnimatedAndUnreadableFiles) {
    PNGWriter::write(quadrants(16, 16), originals / "one.png");
    // The fourth channel makes this frame differ from the first, so the animation is built from
    // two distinct pictures.
    PNGWriter::write(quadrants(16, 16, 4), originals / "two.png");
    ASSERT_TRUE(testing::runQuietly({"img2webp", "-loop", "0", (originals / "one.png").string(),
                                     (originals / "two.png").string(), "-o",
                                     (originals / "anim.webp").string()}));
    // The name says PNG but the content doesn't, so the refusal has to come from the bytes. A path
    // that doesn't exist gets the same sentence.
    testing::writeFile(originals / "notes.png", "not an image at all");
    struct Case {
        const char* name;
        fs::path file;
        const char* sentence;
    } cases[] = {
        {"two frames", originals / "anim.webp", Refusals::animatedImage},
        {"no known type", originals / "notes.png", Refusals::unreadableImage},
        {"missing", originals / "gone.png", Refusals::unreadableImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            source(c.file);
            ADD_FAILURE() << "no refusal";
        } catch (const VeltrinError& error) {
            EXPECT_EQ(error.sentence(), c.sentence);
        }
    }
}

}  // namespace
}  // namespace veltrin
