/*
 * Writes small picture files into a temporary folder and compares what PreviewPixels reads from
 * them with pixels worked out another way. Synthetic RGBA pictures go through a JPEG, WebP or PNG
 * encoder, then come back through PreviewPixels as a header, a thumbnail or an upright region.
 * Lossless files must return the source pixels exactly; lossy ones are compared with a crop or a
 * downscaled copy of their own whole decode. The last test feeds in files that must be refused.
 */
#include "VeltrinMedia/image/PreviewPixels.h"

#include <gtest/gtest.h>
#include <png.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <span>

#include "BoxBuilder.h"
#include "ColourProfiles.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/JPEGReader.h"
#include "VeltrinMedia/image/Orientation.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinMedia/image/Resampler.h"

namespace veltrin {
namespace {

using namespace testing;

// Detail at every scale, so a region taken from the wrong place cannot match by chance.
PixelBuffer busy(int width, int height) {
    // Four 8-bit samples for each pixel. Alpha stays 255 throughout, so formats without alpha,
    // such as JPEG, lose nothing of the picture.
    auto pixels = PixelBuffer::make(width, height, 4, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = pixels.row(y) + 4 * x;
            // Integer division keeps this below 255: at width 1200, column 600 gives 127 and
            // column 1199 gives 254.
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            // In a wide picture neighbouring columns often share one red value, so blue steps by 7
            // for each column and by 13 for each row, modulo 251, to tell close neighbours apart.
            p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
            p[3] = 255;
        }
    return pixels;
}

std::string turnedJPEG(const std::string& jpeg, int orientation) {
    const auto turned = testing::withOrientation(Bytes(jpeg.begin(), jpeg.end()), orientation);
    return std::string(turned.begin(), turned.end());
}

std::string lossyWebPOf(const PixelBuffer& pixels) {
    std::uint8_t* output = nullptr;
    // libwebp allocates the output itself, so the bytes are copied into the string before WebPFree
    // releases them. 90 is the quality factor.
    const auto size = WebPEncodeRGBA(pixels.bytes.data(), pixels.width, pixels.height,
                                     static_cast<int>(pixels.rowBytes()), 90, &output);
    std::string bytes(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return bytes;
}

// The mean difference of two pictures of one size, over every sample.
double meanDifference(const PixelBuffer& a, const PixelBuffer& b) {
    // Both pictures must have the same size and layout, since b is indexed up to the length of a.
    // Alpha counts as a sample too: where both pictures are opaque it adds nothing to the sum but
    // still a quarter of the divisor.
    double sum = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
        sum += std::abs(int(a.bytes[i]) - int(b.bytes[i]));
    return sum / double(a.bytes.size());
}

std::string webpOf(const PixelBuffer& pixels) {
    std::uint8_t* output = nullptr;
    // Lossless encoding keeps the colours exactly only where alpha is not zero; libwebp may change
    // the colours of fully transparent pixels. The pictures from busy are opaque, so they come
    // back unchanged.
    const auto size = WebPEncodeLosslessRGBA(pixels.bytes.data(), pixels.width, pixels.height,
                                             static_cast<int>(pixels.rowBytes()), &output);
    std::string bytes(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return bytes;
}

// A PNG whose header claims width × height pixels, with no image data.
std::string pngHeaderOnly(int width, int height) {
    // The 13 bytes of an IHDR: width and height as big-endian 32-bit numbers, then bit depth 8,
    // colour type 6 (RGBA) and zeros for the compression, filter and interlace methods.
    Bytes header = concat({bigEndian(static_cast<std::uint64_t>(width), 4),
                           bigEndian(static_cast<std::uint64_t>(height), 4),
                           {8, 6, 0, 0, 0}});
    Bytes file = concat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},
                         pngChunk("IHDR", header),
                         pngChunk("IDAT", {}),
                         pngChunk("IEND", {})});
    return std::string(file.begin(), file.end());
}

// An RGBA PNG written by libpng, interlaced or not, at 8 or 16 bits (each 8-bit sample
// repeated in both bytes, so the file reads back as the same 8-bit pixels).
std::string pngOf(const PixelBuffer& pixels, bool interlaced, bool sixteen) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands each finished piece of the file to this callback, which finds the string
    // through the io pointer and appends to it, so no file on disk is needed.
    png_set_write_fn(
        png, &bytes,
        [](png_structp writer, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(writer))
                ->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, pixels.width, pixels.height, sixteen ? 16 : 8, PNG_COLOR_TYPE_RGBA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores 16-bit samples with the high byte first, so the swap tells libpng that the rows
    // hold the low byte first. It has to be set after png_write_info and before the first row is
    // written.
    const auto wide = withSampleSize(pixels, sixteen ? 2 : 1);
    if (sixteen)
        png_set_swap(png);
    std::vector<png_bytep> rows;
    for (int y = 0; y < wide.height; ++y)
        rows.push_back(const_cast<png_bytep>(wide.row(y)));
    // For an interlaced file png_write_image goes over the picture once for each Adam7 pass, so it
    // needs pointers to all rows at once, and the buffer they point into must live until it
    // returns.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Gives each test a folder of its own and writes the encoded bytes there, because PreviewPixels is
// called with file paths.
class PreviewPixelsTest : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        writeFile(folder_ / name, bytes);
        return folder_ / name;
    }
    // Reads the whole picture as a region. Width and height are those of the upright picture, so a
    // JPEG with orientation 6 needs its stored sides swapped.
    static PixelBuffer uprightWhole(const std::filesystem::path& file, int width, int height) {
        return PreviewPixels::uprightRegion(file, Rect::at(0, 0, width, height));
    }

    TemporaryFolder folder_;
};

TEST_F(PreviewPixelsTest, TurnsAnOrientedJPEGUprightAndCropsLikeTheWholeDecode) {
    const auto file = write("turned.jpg", turnedJPEG(JPEGEncoder::encode(busy(4000, 3000)), 6));
    const auto header = PreviewPixels::header(file);
    EXPECT_EQ(header.size, (Size{4000, 3000}));
    EXPECT_EQ(header.orientation, 6);

    // Upright, the picture is 3000 × 4000. Its long edge becomes 2600, so its width becomes 3000 *
    // 2600 / 4000 = 1950.
    const auto thumbnail = PreviewPixels::thumbnail(file, 2600);
    EXPECT_EQ(thumbnail.width, 1950);
    EXPECT_EQ(thumbnail.height, 2600);

    const auto whole = uprightWhole(file, 3000, 4000);
    ASSERT_EQ(whole.width, 3000);
    ASSERT_EQ(whole.height, 4000);
    // The first region lies in the top-left corner, the second starts off the multiples of 8 on
    // which JPEG blocks begin, and the third ends exactly at the bottom-right corner (2950 + 50 =
    // 3000, 3900 + 100 = 4000).
    static const Rect regions[] = {Rect::at(0, 0, 100, 50), Rect::at(1234, 2345, 301, 199),
                                   Rect::at(2950, 3900, 50, 100)};
    for (const auto& region : regions) {
        SCOPED_TRACE(region.minX());
        const auto crop = PreviewPixels::uprightRegion(file, region);
        EXPECT_EQ(crop, cropped(whole, {int(region.minX()), int(region.minY()), int(region.width()),
                                        int(region.height())}));
    }
    // A region reaching outside is clipped, not padded: columns 2900 to 3400 end at 3000, and rows
    // -10 to 50 start at 0, which leaves 100 × 50 pixels.
    const auto outside = PreviewPixels::uprightRegion(file, Rect::at(2900, -10, 500, 60));
    EXPECT_EQ(outside, cropped(whole, {2900, 0, 100, 50}));
}

// A JPEG decodes at the smallest eighth that still covers the thumbnail (3/8 of 1200 for 400),
// an opaque WebP at the thumbnail's size; either looks like the whole decode downscaled.
TEST_F(PreviewPixelsTest, ThumbnailsDecodeReducedYetMatchTheWholeDecodeDownscaled) {
    const auto pixels = busy(1200, 800);
    const auto jpeg = JPEGEncoder::encode(pixels, 92);
    // 2/8 would give a width of 300, too small for 400, so 3/8 and 450 is the first that covers
    // it.
    EXPECT_EQ(JPEGReader(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()))
                  .decodeReduced(400)
                  .width,
              450);
    static const struct {
        const char* name;
        std::string bytes;
        // Orientation 6 swaps the sides of the 1200 × 800 picture; orientation 2 only mirrors it
        // and keeps them.
        Size upright;
    } cases[] = {{"turned.jpg", turnedJPEG(jpeg, 6), {800, 1200}},
                 {"mirrored.jpg", turnedJPEG(jpeg, 2), {1200, 800}},
                 {"lossy.webp", lossyWebPOf(pixels), {1200, 800}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = write(c.name, c.bytes);
        const auto thumbnail = PreviewPixels::thumbnail(file, 400);
        const auto size = Resampler::fitted(int(c.upright.width), int(c.upright.height), 400);
        ASSERT_EQ(thumbnail.width, size.width);
        ASSERT_EQ(thumbnail.height, size.height);
        const auto whole = uprightWhole(file, int(c.upright.width), int(c.upright.height));
        // Reduced decoding averages pixels differently from the resampler, so equality cannot be
        // asked for. The limit still catches a wrong orientation: left mirrored, red alone would
        // differ by about 127 levels on average, which is about 32 over the four samples.
        EXPECT_LT(meanDifference(thumbnail, Resampler::resampled(whole, size.width, size.height)),
                  2.5);
    }
}

TEST_F(PreviewPixelsTest, CropsWebPAndPNGRegionsExactly) {
    const auto pixels = busy(333, 211);
    const auto region = Rect::at(31, 17, 120, 90);
    // The same rectangle in the type that cropped takes; both must change together.
    const PixelRegion part{31, 17, 120, 90};
    EXPECT_EQ(PreviewPixels::uprightRegion(write("a.webp", webpOf(pixels)), region),
              cropped(pixels, part));
    // Adam7 spreads the pixels of a region over seven passes, and 16-bit samples have to be
    // reduced to 8 bits, so these two files cannot be read quite like the plain one.
    static const struct {
        const char* name;
        bool interlaced, sixteen;
    } pngs[] = {{"plain", false, false}, {"interlaced", true, false}, {"16-bit", false, true}};
    for (const auto& c : pngs) {
        SCOPED_TRACE(c.name);
        const auto file =
            write(std::string(c.name) + ".png", pngOf(pixels, c.interlaced, c.sixteen));
        EXPECT_EQ(PreviewPixels::uprightRegion(file, region), cropped(pixels, part));
    }
}

TEST_F(PreviewPixelsTest, ShowsTaggedColoursInSRGB) {
    const auto pixels = busy(64, 48);
    const auto wide = rgbProfile("Wide test", Primaries::rec2020, 2.2);
    const auto file = write("wide.png", PNGWriter::encode(pixels, wide));
    const auto expected = ColourConversion::toSRGB(pixels, *ColourProfile::fromICC(wide), 1);
    EXPECT_EQ(PreviewPixels::uprightRegion(file, Rect::at(0, 0, 64, 48)), expected);
    // The long edge is already 64, so the thumbnail is not resampled and can be compared exactly.
    EXPECT_EQ(PreviewPixels::thumbnail(file, 64), expected);
    // Guards the two checks above: if the conversion changed nothing, they would pass even without
    // one.
    EXPECT_NE(expected, pixels);
}

TEST_F(PreviewPixelsTest, RefusesWhatItCannotShowBeforeDecoding) {
    // The file claims 400 million pixels but holds an empty IDAT, so the refusal has to come from
    // the header alone.
    const auto huge = write("huge.png", pngHeaderOnly(20000, 20000));
    EXPECT_EQ(sentenceOf([&] { PreviewPixels::header(huge); }),
              Refusals::tooManyPixels(20000, 20000, "PNG", 40));
    EXPECT_THROW(PreviewPixels::uprightRegion(huge, Rect::at(0, 0, 10, 10)), VeltrinError);
    EXPECT_THROW(PreviewPixels::header(write("text.png", "not an image")), VeltrinError);
    // Accepts an exception of whatever type for a missing file, while the unreadable contents
    // above must raise VeltrinError.
    EXPECT_ANY_THROW(PreviewPixels::header(folder_ / "missing.png"));
}

}  // namespace
}  // namespace veltrin
