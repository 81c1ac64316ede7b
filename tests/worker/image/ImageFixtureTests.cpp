/*
 * Image files made by command-line tools such as cjpeg, cwebp, avifenc and heif-enc are read back
 * through ImageSource. The fixture writes small banded sources into a temporary folder, the tools
 * convert them, and the tests open the results. One test compares type, image count, properties
 * and pixel sizes; the other cuts files short and expects a VeltrinError from the decode. Each
 * source must be on disk before the command that names it runs, and a command that fails ends its
 * test.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cstring>
#include <fstream>

#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/ImageType.h"
#include "VeltrinMedia/image/PNGWriter.h"

extern char** environ;

namespace veltrin {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, which would not
// reach into the unnamed namespace below. The ICC profile and its name are not printed.
void PrintTo(const ImageProperties& p, std::ostream* out) {
    *out << p.width << "×" << p.height << " orientation " << p.orientation << ", "
         << p.bitsPerComponent << " bits, model " << static_cast<int>(p.model)
         << (p.indexed ? ", indexed" : "") << (p.hasAlpha ? ", alpha" : "")
         << (p.usesBT2100Transfer ? ", BT.2100" : "");
}

namespace {

using testing::TemporaryFolder;

// Colour bands across a width × height image; `shade` tells frames apart.
PixelBuffer bands(int width, int height, int channels, int shade = 0) {
    auto pixels = PixelBuffer::make(width, height, channels, 1);
    // Colour depends on x and the channel alone, so all rows are alike. At x = 23, channel 2 and
    // shade 100 the sum 184 + 120 + 100 = 404 wraps to 148. A fourth channel is a constant 128, so
    // the alpha is never opaque.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels.row(y)[x * channels + c] =
                    static_cast<std::uint8_t>(c == 3 ? 128 : (x * 8 + c * 60 + shade) % 256);
    return pixels;
}

// What every fixture of 24 × 16 pixels reports unless its case says otherwise.
ImageProperties sized() {
    ImageProperties properties;
    properties.width = 24;
    properties.height = 16;
    return properties;
}

class ImageFixtures : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return (folder / name).string(); }

    std::string png(const std::string& name, int channels = 3, int shade = 0) {
        PNGWriter::write(bands(24, 16, channels, shade), folder / name);
        return path(name);
    }

    // cjpeg gets its source as a binary PPM: a text header, then 24 × 16 × 3 = 1152 bytes of
    // samples. The stream closes as the method returns, so the file is complete before a caller
    // can pass its path on.
    std::string ppm() {
        auto pixels = bands(24, 16, 3);
        std::ofstream out(path("source.ppm"), std::ios::binary);
        out << "P6\n24 16\n255\n";
        out.write(reinterpret_cast<const char*>(pixels.bytes.data()),
                  static_cast<std::streamsize>(pixels.bytes.size()));
        return path("source.ppm");
    }

    // EXIF data holding only an orientation, with the "Exif\0\0" marker WebP tools expect.
    std::string exif(int orientation) {
        // After the marker comes a big-endian TIFF: "MM", 42, the offset 8 of its directory, then
        // one entry. That entry is tag 0x0112, type 3 (a 16-bit number), count 1, with the value
        // in the first two of its four bytes, so orientation 3 is stored as 0, 3, 0, 0. The last
        // four zeros say that no further directory follows.
        const char tiff[] = {
            'E', 'x', 'i', 'f', 0,    0, 'M', 'M', 0, 42, 0, 0, 0,
            8,   0,   1,   1,   0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<char>(orientation),
            0,   0,   0,   0,   0,    0};
        // The temporary stream is destroyed at the end of this statement, which flushes the file
        // before its path is returned.
        std::ofstream(path("exif.bin"), std::ios::binary).write(tiff, sizeof tiff);
        return path("exif.bin");
    }

    TemporaryFolder folder;
};

TEST_F(ImageFixtures, ToolMadeFilesReportTypeSizeCountAndOrientation) {
    auto source = png("source.png");
    auto transparent = png("transparent.png", 4);
    auto second = png("second.png", 3, 100);
    auto gray = png("gray.png", 1);
    auto ppmSource = ppm();
    auto exifFile = exif(3);
    // Cases are filled by position, so one that changes `expected` must spell out the count and
    // orientation before it, even when both are 1.
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::string file;
        std::string type;
        int count = 1;
        int orientation = 1;
        ImageProperties expected = sized();
    };
    auto with = [&](auto change) {
        auto properties = sized();
        change(properties);
        return properties;
    };
    // In the shell case the second "sh" fills $0, which makes the source $1, the output $2 and the
    // EXIF file $3. A quarter turn anticlockwise is orientation 8; the same turn followed by a
    // left-right mirror is 7.
    Case cases[] = {
        {"JPEG", {"cjpeg", "-outfile", path("a.jpg"), ppmSource}, "a.jpg", ImageType::jpeg},
        {"gray JPEG",
         {"cjpeg", "-grayscale", "-outfile", path("gray.jpg"), ppmSource},
         "gray.jpg",
         ImageType::jpeg,
         1,
         1,
         with([](auto& p) { p.model = ColourModel::gray; })},
        {"WebP", {"cwebp", "-quiet", source, "-o", path("a.webp")}, "a.webp", ImageType::webp},
        {"WebP with alpha",
         {"cwebp", "-quiet", transparent, "-o", path("alpha.webp")},
         "alpha.webp",
         ImageType::webp,
         1,
         1,
         with([](auto& p) { p.hasAlpha = true; })},
        {"WebP with EXIF",
         {"sh", "-c",
          "cwebp -quiet \"$1\" -o \"$2.plain\" && webpmux -set exif \"$3\" \"$2.plain\" -o \"$2\"",
          "sh", source, path("exif.webp"), exifFile},
         "exif.webp",
         ImageType::webp,
         1,
         3},
        {"two-frame WebP",
         {"img2webp", "-loop", "0", source, second, "-o", path("anim.webp")},
         "anim.webp",
         ImageType::webp,
         2},
        {"AVIF", {"avifenc", "-s", "10", source, path("a.avif")}, "a.avif", ImageType::avif},
        {"AVIF turned",
         {"avifenc", "-s", "10", "--irot", "1", source, path("turned.avif")},
         "turned.avif",
         ImageType::avif,
         1,
         8},
        {"AVIF turned and mirrored",
         {"avifenc", "-s", "10", "--irot", "1", "--imir", "1", source, path("both.avif")},
         "both.avif",
         ImageType::avif,
         1,
         7},
        {"10-bit PQ AVIF",
         {"avifenc", "-s", "10", "-d", "10", "--cicp", "9/16/9", source, path("pq.avif")},
         "pq.avif",
         ImageType::avif,
         1,
         1,
         with([](auto& p) {
             // The ten bits come from `-d 10`; the middle number of `--cicp 9/16/9` selects PQ,
             // one of the BT.2100 transfer curves.
             p.bitsPerComponent = 10;
             p.usesBT2100Transfer = true;
         })},
        // avifenc gives every sequence an alpha track of its own.
        {"AVIF sequence",
         {"avifenc", "-s", "10", source, second, path("sequence.avif")},
         "sequence.avif",
         ImageType::avif,
         2,
         1,
         with([](auto& p) { p.hasAlpha = true; })},
        {"HEIC", {"heif-enc", "-q", "50", source, "-o", path("a.heic")}, "a.heic", ImageType::heic},
        {"gray HEIC",
         {"heif-enc", "-q", "50", gray, "-o", path("gray.heic")},
         "gray.heic",
         ImageType::heic,
         1,
         1,
         with([](auto& p) { p.model = ColourModel::gray; })},
        {"gray AVIF",
         {"avifenc", "-s", "10", gray, path("gray.avif")},
         "gray.avif",
         ImageType::avif,
         1,
         1,
         with([](auto& p) { p.model = ColourModel::gray; })},
        {"two-image HEIC",
         {"heif-enc", "-q", "50", source, second, "-o", path("two.heic")},
         "two.heic",
         ImageType::heic,
         2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT leaves the whole test, so a failing tool also stops the cases after it.
        ASSERT_TRUE(testing::runQuietly(c.command));
        auto image = ImageSource::open(folder / c.file);
        EXPECT_EQ(image.typeIdentifier(), c.type);
        EXPECT_EQ(image.imageCount(), c.count);
        auto properties = image.properties();
        // Set here for every case, so an orientation given through `with` would be overwritten.
        c.expected.orientation = c.orientation;
        // Profiles are not compared: no case sets one in `expected`, so whatever the file carried
        // is emptied first.
        properties.iccProfile.clear();
        properties.profileName.clear();
        EXPECT_EQ(properties, c.expected);
        auto pixels = image.decodeRGBA8();
        // The full decode keeps the stored 24 × 16 even for turned images; it does not apply the
        // orientation.
        EXPECT_EQ(pixels.width, 24);
        EXPECT_EQ(pixels.height, 16);
        auto thumbnail = image.thumbnail(12);
        EXPECT_EQ(std::max(thumbnail.width, thumbnail.height), 12);
        // The thumbnail does apply it: 24 × 16 shrinks to 12 × 8, and orientations 5 to 8 swap the
        // sides, giving 8 × 12. Orientation 3 is a half turn and keeps the width at 12.
        EXPECT_EQ(thumbnail.width, c.orientation >= 5 ? 8 : 12);
    }
}

TEST_F(ImageFixtures, ToolMadeFilesCutShortGiveOurError) {
    auto source = png("source.png");
    ASSERT_TRUE(testing::runQuietly({"cjpeg", "-outfile", path("a.jpg"), ppm()}));
    ASSERT_TRUE(testing::runQuietly({"cwebp", "-quiet", source, "-o", path("a.webp")}));
    ASSERT_TRUE(testing::runQuietly({"avifenc", "-s", "10", source, path("a.avif")}));
    ASSERT_TRUE(testing::runQuietly({"heif-enc", "-q", "50", source, "-o", path("a.heic")}));
    for (const char* name : {"source.png", "a.jpg", "a.webp", "a.avif", "a.heic"}) {
        SCOPED_TRACE(name);
        auto whole = testing::readFile(folder / name);
        // Two thirds, rounded down, keeps the start of the file and loses its end: 1000 bytes
        // become 666.
        auto cut = whole.substr(0, whole.size() * 2 / 3);
        // Opening stands outside EXPECT_THROW, so the cut bytes must still open without an
        // exception; only the decode may fail.
        auto image = ImageSource::fromBytes(std::vector<std::uint8_t>(cut.begin(), cut.end()));
        EXPECT_THROW(image.decodeRGBA8(), VeltrinError);
    }
}

}  // namespace
}  // namespace veltrin
