/*
 * Exercises image reading and writing through real encoded bytes: recognising types by content,
 * decoding, reported properties, thumbnails and failures. A typical test makes a synthetic pixel
 * buffer, encodes it in memory, opens the bytes as an image source and compares properties or
 * pixels with what went in. Helpers that call libjpeg, libpng, libwebp and libheif directly build
 * the less common inputs, such as CMYK, palette and rotated files. Sizes and decoded pixels are
 * expected as stored, while thumbnails are expected upright.
 */
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/encode.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <sys/stat.h>

#include <cstring>

#include "BoxBuilder.h"
#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/PlatformWording.h"
#include "VeltrinMedia/colour/ColourProfile.h"
#include "VeltrinMedia/heif/HEICEncoder.h"
#include "VeltrinMedia/heif/HeifOwned.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/ImageType.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/PNGWriter.h"

namespace veltrin {
namespace {

using namespace testing;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
// Takes literals by array so that zero bytes inside them survive, as in the RIFF size, where
// conversion to std::string would stop at the first zero. N counts the closing terminator, so N -
// 1 leaves it out.
template <std::size_t N>
Bytes bytesOf(const char (&text)[N]) {
    return Bytes(text, text + N - 1);
}

// A smooth gradient, so lossy codecs keep it close.
PixelBuffer gradient(int width, int height, int channels = 4, int bytesPerSample = 1) {
    auto pixels = PixelBuffer::make(width, height, channels, bytesPerSample);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The last channel of two- and four-channel layouts is alpha and falls by 4 a row
                // from 255. Colour rises with column, channel and row: at width 16, column 8,
                // channel 1 and row 2 give 80 + 40 + 2 = 122.
                unsigned value = (c == 3 || (channels == 2 && c == 1))
                                     ? 255u - 4u * unsigned(y)
                                     : unsigned(x * 160 / width + c * 40 + y);
                std::size_t at = (std::size_t(y) * width + x) * channels + c;
                if (bytesPerSample == 1) {
                    pixels.bytes[at] = static_cast<std::uint8_t>(value);
                } else {
                    // Multiplying by 257 repeats the byte and adding 3 makes the low byte differ
                    // from the high one: 40 becomes 0x282b. A codec that kept only 8 bits could
                    // not give this back.
                    std::uint16_t wide = static_cast<std::uint16_t>(value * 257 + 3);
                    std::memcpy(&pixels.bytes[2 * at], &wide, 2);
                }
            }
    return pixels;
}

int largestDifference(const PixelBuffer& a, const PixelBuffer& b) {
    EXPECT_EQ(a.bytes.size(), b.bytes.size());
    int largest = 0;
    for (std::size_t i = 0; i < std::min(a.bytes.size(), b.bytes.size()); ++i)
        largest = std::max(largest, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
    return largest;
}

// The PNG with one more chunk right after its header chunk.
Bytes withChunk(const Bytes& png, const std::string& type, const Bytes& data) {
    Bytes chunk = pngChunk(type, data);
    // 33 bytes are the 8-byte signature and the header chunk: 4 for length, 4 for type, 13 of data
    // and 4 for the checksum. Repeated calls insert at the same spot, so the chunk added last
    // comes first.
    Bytes result(png.begin(), png.begin() + 33);
    result = concat({result, chunk, Bytes(png.begin() + 33, png.end())});
    return result;
}

Bytes webpOf(const PixelBuffer& rgba) {
    std::uint8_t* output = nullptr;
    auto size = WebPEncodeRGBA(rgba.bytes.data(), rgba.width, rgba.height,
                               static_cast<int>(rgba.rowBytes()), 80, &output);
    Bytes bytes(output, output + size);
    WebPFree(output);
    return bytes;
}

TEST(ImageType, IdentifiesByContent) {
    auto ftyp = [](const std::string& major, const std::string& compatible) {
        return box("ftyp", concat({fourCC(major), bigEndian(0, 4), fourCC(compatible)}));
    };
    struct Case {
        const char* name;
        Bytes head;
        // Empty when the bytes are no known image. With mif1 as major brand the compatible brand
        // decides: heix makes it HEIC, miaf leaves it generic HEIF. The WAVE case shows that RIFF
        // alone is not enough for WebP.
        std::optional<std::string> type;
    } cases[] = {
        {"PNG", bytesOf("\x89PNG\r\n\x1a\n...."), ImageType::png},
        {"JPEG", {0xff, 0xd8, 0xff, 0xe0}, ImageType::jpeg},
        {"WebP", bytesOf("RIFF\x10\0\0\0WEBPVP8 "), ImageType::webp},
        {"AVIF", ftyp("avif", "mif1"), ImageType::avif},
        {"AVIF sequence", ftyp("avis", "msf1"), ImageType::avif},
        {"HEIC", ftyp("heic", "mif1"), ImageType::heic},
        {"HEIC by compatible brand", ftyp("mif1", "heix"), ImageType::heic},
        {"HEVC sequence", ftyp("hevc", "msf1"), ImageType::heic},
        {"generic HEIF", ftyp("mif1", "miaf"), ImageType::heif},
        {"MP4", ftyp("isom", "mp41"), std::nullopt},
        {"RIFF but not WebP", bytesOf("RIFF\x10\0\0\0WAVEfmt "), std::nullopt},
        {"text", bytesOf("%PDF-1.7"), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageType::identify(c.head), c.type);
    }
}

TEST(PNGCodec, RoundTripsEveryLayoutAndDepth) {
    struct Case {
        const char* name;
        int channels;
        int bytesPerSample;
        ColourModel model;
        bool alpha;
    } cases[] = {
        {"gray", 1, 1, ColourModel::gray, false},  {"gray alpha", 2, 1, ColourModel::gray, true},
        {"RGB", 3, 1, ColourModel::rgb, false},    {"RGBA", 4, 1, ColourModel::rgb, true},
        {"RGBA 16", 4, 2, ColourModel::rgb, true}, {"gray 16", 1, 2, ColourModel::gray, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pixels = gradient(7, 5, c.channels, c.bytesPerSample);
        auto source = ImageSource::fromBytes(bytesOf(PNGWriter::encode(pixels)));
        EXPECT_EQ(source.typeIdentifier(), ImageType::png);
        EXPECT_EQ(source.imageCount(), 1);
        auto properties = source.properties();
        EXPECT_EQ(properties.width, 7);
        EXPECT_EQ(properties.height, 5);
        EXPECT_EQ(properties.bitsPerComponent, 8 * c.bytesPerSample);
        EXPECT_EQ(properties.model, c.model);
        EXPECT_EQ(properties.hasAlpha, c.alpha);
        auto decoded = c.bytesPerSample == 2 ? source.decodeRGBA16() : source.decodeRGBA8();
        ASSERT_EQ(decoded.channels, 4);
        for (int i = 0; i < 35; ++i) {
            auto sample = [&](const PixelBuffer& b, int pixel, int channel) {
                std::uint16_t value = 0;
                std::memcpy(
                    &value,
                    &b.bytes[(std::size_t(pixel) * b.channels + channel) * b.bytesPerSample],
                    static_cast<std::size_t>(b.bytesPerSample));
                return value;
            };
            // Decoding widens every layout to RGBA, so green is compared: it comes from channel 1
            // in RGB and from channel 0 in the gray layouts.
            int colour = c.channels >= 3 ? 1 : 0;
            EXPECT_EQ(sample(decoded, i, 1), sample(pixels, i, colour));
            std::uint16_t opaque = c.bytesPerSample == 2 ? 0xffff : 0xff;
            // Alpha is the last stored channel, 1 for gray alpha and 3 for RGBA; layouts without
            // it must decode as fully opaque.
            EXPECT_EQ(sample(decoded, i, 3), c.alpha ? sample(pixels, i, c.channels - 1) : opaque);
        }
    }
}

TEST(PNGCodec, WritesTheSRGBProfileThatLibpngCallsIncorrect) {
    const auto profile = testing::astronautProfile();
    ASSERT_EQ(profile.size(), 3144u);
    auto png = bytesOf(PNGWriter::encode(gradient(4, 4, 3), profile));
    EXPECT_EQ(ImageSource::fromBytes(png).properties().iccProfile, profile);
}

TEST(PNGCodec, ReadsAnimationCICPExifAndProfileName) {
    auto png = bytesOf(PNGWriter::encode(gradient(4, 4, 3), ColourProfile::sRGB().iccData()));
    // Little-endian TIFF with one directory entry at offset 8: tag 0x0112 (orientation), type 3
    // (16-bit), count 1, value 6.
    Bytes tiff = concat({fourCC("II"), {42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                                        1,  0, 0, 0, 6, 0, 0, 0, 0,    0,    0, 0}});
    // Three frames and a play count of 0. The image count expected below comes from this chunk
    // alone, as no frames are added. PNG wants acTL and cICP before the pixel data, which
    // withChunk ensures.
    png = withChunk(png, "acTL", concat({bigEndian(3, 4), bigEndian(0, 4)}));
    png = withChunk(png, "cICP", {9, 16, 0, 1});
    png = withChunk(png, "eXIf", tiff);
    auto source = ImageSource::fromBytes(png);
    EXPECT_EQ(source.imageCount(), 3);
    auto properties = source.properties();
    EXPECT_EQ(properties.orientation, 6);
    EXPECT_TRUE(properties.usesBT2100Transfer);
    EXPECT_EQ(properties.profileName, "sRGB built-in");
    EXPECT_EQ(source.thumbnail(2).width, 2);
}

TEST(JPEGCodec, EncodesAtQuality82AndReadsOrientation) {
    auto pixels = gradient(16, 8);
    auto jpeg = withOrientation(bytesOf(JPEGEncoder::encode(pixels)), 6);
    auto source = ImageSource::fromBytes(jpeg);
    EXPECT_EQ(source.typeIdentifier(), ImageType::jpeg);
    auto properties = source.properties();
    EXPECT_EQ(properties.width, 16);
    EXPECT_EQ(properties.height, 8);
    EXPECT_EQ(properties.orientation, 6);
    EXPECT_EQ(properties.model, ColourModel::rgb);
    EXPECT_FALSE(properties.hasAlpha);
    auto decoded = source.decodeRGBA8();
    // JPEG has no alpha, so decoding gives 255. Row 7 of the gradient has alpha 227, which is 28
    // away and would break the limit of 24 below.
    for (std::size_t i = 3; i < pixels.bytes.size(); i += 4)
        pixels.bytes[i] = 255;
    EXPECT_LE(largestDifference(decoded, pixels), 24);
    // The thumbnail is turned, unlike the decoded image: 16 × 8 at orientation 6 stands 8 × 16,
    // and fitting that within 4 gives 2 × 4.
    auto thumbnail = source.thumbnail(4);
    EXPECT_EQ(thumbnail.width, 2);
    EXPECT_EQ(thumbnail.height, 4);

    auto gray = ImageSource::fromBytes(bytesOf(JPEGEncoder::encode(gradient(8, 8, 1))));
    EXPECT_EQ(gray.properties().model, ColourModel::gray);
}

// A 2 × 1 CMYK JPEG as Adobe writes them: inverted ink, first pixel no ink, second all black.
Bytes cmykJPEG() {
    jpeg_error_mgr errors;
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With no buffer given, libjpeg allocates one with malloc, which is why std::free releases it.
    // The pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 2;
    info.image_height = 1;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // Depends on in_color_space, so it must follow that assignment, and it resets the quality, so
    // jpeg_set_quality must come after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::uint8_t row[8] = {255, 255, 255, 255, 0, 0, 0, 0};
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// A 2 × 1 palette PNG whose second colour is half transparent.
Bytes indexedPNG() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = 2;
    std::uint8_t colours[8] = {255, 0, 0, 255, 0, 0, 255, 128}, indices[2] = {0, 1};
    png_alloc_size_t size = 0;
    // With no memory given, this call only works out the size needed. The next one writes the file
    // and sets size to the bytes used, to which the result is then trimmed.
    png_image_write_to_memory(&image, nullptr, &size, 0, indices, 0, colours);
    Bytes bytes(size);
    png_image_write_to_memory(&image, bytes.data(), &size, 0, indices, 0, colours);
    bytes.resize(size);
    return bytes;
}

TEST(ImageSource, ReportsCMYKJPEGsAndIndexedPNGs) {
    auto cmyk = ImageSource::fromBytes(cmykJPEG());
    EXPECT_EQ(cmyk.properties().model, ColourModel::cmyk);
    auto inked = cmyk.decodeRGBA8();
    // White, then black: 255 means no ink in the stored samples, so a decoder that took 255 as
    // full ink would swap the two. Both pixels are opaque because CMYK carries no alpha.
    EXPECT_EQ(inked.bytes, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 255}));

    auto indexed = ImageSource::fromBytes(indexedPNG());
    auto properties = indexed.properties();
    EXPECT_TRUE(properties.indexed);
    EXPECT_TRUE(properties.hasAlpha);
    EXPECT_EQ(properties.model, ColourModel::rgb);
    EXPECT_EQ(indexed.decodeRGBA8().bytes,
              (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
}

TEST(HEICCodec, EncodesAndReadsBack) {
    auto pixels = gradient(64, 32, 3);
    auto source = ImageSource::fromBytes(bytesOf(HEICEncoder::encode(pixels)));
    EXPECT_EQ(source.typeIdentifier(), ImageType::heic);
    EXPECT_EQ(source.imageCount(), 1);
    auto properties = source.properties();
    EXPECT_EQ(properties.width, 64);
    EXPECT_EQ(properties.height, 32);
    EXPECT_EQ(properties.orientation, 1);
    auto decoded = source.decodeRGBA8();
    EXPECT_EQ(decoded.width, 64);
    EXPECT_EQ(decoded.bytes[3], 255);
}

// What a user reads of a re-encoded HEIC names the encoder that made it: the HEVC encoder
// libheif hands HEICEncoder ("x265 HEVC encoder (3.5…)").
TEST(HEICCodec, ItsCopysSentencesNameTheEncoderThatMadeIt) {
    HeifOwned<heif_context> context(heif_context_alloc());
    heif_encoder* found = nullptr;
    ASSERT_EQ(
        heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &found).code,
        heif_error_Ok);
    HeifOwned<heif_encoder> encoder(found);
    const std::string name = heif_encoder_get_name(encoder.get());
    // Only the first word counts: "x265 HEVC encoder" gives " by x265", so another version number
    // keeps the test passing. A name without a space is used whole.
    const auto maker = " by " + name.substr(0, name.find(' '));
    for (const std::string sentence :
         {PlatformWording::heicRecompressed, PlatformWording::heicResavedPicked,
          PlatformWording::heicResavedBy}) {
        SCOPED_TRACE(sentence);
        EXPECT_NE(sentence.find(maker), std::string::npos) << name;
    }
}

// A 32 × 16 HEIC, left half red and right half blue as stored, that libheif marks with the
// rotation and mirror of `orientation` and with CICP `transfer` characteristics.
Bytes heicWith(int orientation, int transfer = 13) {
    auto pixels = PixelBuffer::make(32, 16, 3, 1);
    for (std::size_t at = 0; at < pixels.bytes.size(); at += 3)
        pixels.bytes[at + ((at / 3) % 32 < 16 ? 0 : 2)] = 255;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(32, 16, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, 32, 16, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Rows are copied one at a time because libheif may pad them: the stride can be larger than
    // the 96 bytes of 32 RGB pixels.
    for (int y = 0; y < 16; ++y)
        std::memcpy(plane + y * stride, pixels.row(y), pixels.rowBytes());
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>(transfer);
    heif_image_set_nclx_color_profile(image, nclx);
    heif_nclx_color_profile_free(nclx);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(orientation);
    // libheif leaves the CICP box out by default.
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    heif_context_encode_image(context, image, encoder, options, nullptr);
    std::string bytes;
    // A lambda without captures can serve as the C callback, so the target string arrives through
    // the user pointer. Appending also handles output that comes in several pieces.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* out) {
                           static_cast<std::string*>(out)->append(static_cast<const char*>(data),
                                                                  size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(context, &writer, &bytes);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return bytesOf(bytes);
}

TEST(HEICCodec, ReportsRotationAndMirrorAsOrientationOverStoredPixels) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        auto source = ImageSource::fromBytes(heicWith(orientation));
        auto properties = source.properties();
        EXPECT_EQ(properties.orientation, orientation);
        EXPECT_EQ(properties.width, 32);
        EXPECT_EQ(properties.height, 16);
        auto stored = source.decodeRGBA8();
        ASSERT_EQ(stored.width, 32);
        // Columns 4 and 28 lie well inside the red and the blue half, and the limits 200 and 60
        // leave room for lossy coding. Byte 4 * 4 is the red of column 4, and two further is its
        // blue.
        EXPECT_GT(stored.row(8)[4 * 4], 200);
        EXPECT_LT(stored.row(8)[4 * 4 + 2], 60);
        EXPECT_GT(stored.row(8)[4 * 28 + 2], 200);
        // Orientations 5 to 8 swap the sides, so the upright thumbnail is 16 × 32.
        EXPECT_EQ(source.thumbnail(32).width, orientation >= 5 ? 16 : 32);
    }
}

TEST(HEICCodec, ReportsPQAndHLGTransfers) {
    // Transfer 16 is PQ and 18 is HLG; 13, the sRGB curve, must not raise the flag.
    EXPECT_TRUE(ImageSource::fromBytes(heicWith(1, 16)).properties().usesBT2100Transfer);
    EXPECT_TRUE(ImageSource::fromBytes(heicWith(1, 18)).properties().usesBT2100Transfer);
    EXPECT_FALSE(ImageSource::fromBytes(heicWith(1, 13)).properties().usesBT2100Transfer);
}

TEST(ImageSource, DamagedFilesGiveOurErrorNotACrash) {
    auto pixels = gradient(32, 32);
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"PNG", bytesOf(PNGWriter::encode(pixels))},
        {"JPEG", bytesOf(JPEGEncoder::encode(pixels))},
        {"WebP", webpOf(pixels)},
        {"HEIC", bytesOf(HEICEncoder::encode(pixels))},
    };
    for (const auto& c : cases) {
        // A share of 0 gives an empty file. Making a source from cut bytes must still succeed; the
        // error is expected only on decoding.
        for (double share : {0.0, 0.1, 0.5, 0.9}) {
            SCOPED_TRACE(::testing::Message() << c.name << " cut to " << share);
            Bytes cut(c.file.begin(), c.file.begin() + static_cast<long>(c.file.size() * share));
            auto source = ImageSource::fromBytes(cut);
            EXPECT_THROW(source.decodeRGBA8(), VeltrinError);
        }
        SCOPED_TRACE(c.name);
        // The uncut file must decode, which ties the errors above to the cutting.
        EXPECT_NO_THROW(ImageSource::fromBytes(c.file).decodeRGBA8());
    }
}

TEST(ImageSource, AFIFOOrFolderNamedLikeAnImageIsRefusedWithoutWaiting) {
    TemporaryFolder folder;
    const auto fifo = folder / "waiting.png";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test. Mode 0600 lets the owner read it, so permissions are not the
    // cause of the refusal.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto directory = folder / "folder.png";
    std::filesystem::create_directory(directory);
    for (const auto& path : {fifo, directory}) {
        SCOPED_TRACE(path.filename().string());
        auto source = ImageSource::open(path);
        EXPECT_THROW(source.decodeRGBA8(), VeltrinError);
    }
}

TEST(ImageWriters, LeaveNothingBehindWhenTheyFail) {
    TemporaryFolder folder;
    auto twoChannels = gradient(4, 4, 2);
    EXPECT_THROW(JPEGEncoder::write(twoChannels, folder / "a.jpg"), VeltrinError);
    EXPECT_THROW(HEICEncoder::write(twoChannels, folder / "a.heic"), VeltrinError);
    // The parent folder does not exist; the type of exception is left open here.
    EXPECT_ANY_THROW(PNGWriter::write(gradient(4, 4), folder / "missing" / "a.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "a.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "a.heic"));
    // In a folder that exists the write succeeds, and PNG is lossless, so the picture must come
    // back equal, alpha included.
    PNGWriter::write(gradient(4, 4), folder / "a.png");
    EXPECT_EQ(ImageSource::open(folder / "a.png").decodeRGBA8(), gradient(4, 4));
}

}  // namespace
}  // namespace veltrin
