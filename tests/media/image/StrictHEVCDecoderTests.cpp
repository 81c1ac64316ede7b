/*
 * Compares the strict HEVC decoder with libde265 on files made by the heif-enc command, then feeds
 * it broken ones. decodedBy runs libheif directly with a decoder chosen by its id and returns
 * either the pixels or the error text, so one string comparison covers both outcomes. The broken
 * files also go through ImageSource, where the failure must arrive as the sentence for a damaged
 * HEIC. The tests need heif-enc on the command path.
 */
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BoxBuilder.h"
#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/heif/StrictHEVCDecoder.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/PNGWriter.h"

namespace veltrin {
namespace {

// The primary image decoded by the named decoder to interleaved RGB(A), row by row; the error's
// message instead when decoding fails.
std::string decodedBy(const std::string& file, const char* decoder) {
    heif_context* context = heif_context_alloc();
    heif_context_read_from_file(context, file.c_str(), nullptr);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(context, &handle);
    // Above 8 bits the samples are asked for as 16-bit little-endian, so a pixel takes 8 bytes
    // where it otherwise takes 4. The row copy below has to use the same choice.
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    heif_decoding_options* options = heif_decoding_options_alloc();
    options->decoder_id = decoder;
    heif_image* image = nullptr;
    auto error = heif_decode_image(
        handle, &image, heif_colorspace_RGB,
        deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA, options);
    std::string pixels = error.code == heif_error_Ok ? "" : error.message;
    if (image) {
        int stride = 0;
        const auto* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image, heif_channel_interleaved);
        const int height = heif_image_get_height(image, heif_channel_interleaved);
        // The stride may be larger than the row, so only the pixels are copied and no padding
        // enters the comparison: 161 pixels at 8 bits are 644 bytes.
        for (int y = 0; y < height; ++y)
            pixels.append(reinterpret_cast<const char*>(plane) + y * stride,
                          static_cast<std::size_t>(width) * (deep ? 8 : 4));
        heif_image_release(image);
    }
    // Pixels and error text have been copied into the string by now, so the libheif objects can be
    // released, the context last.
    heif_decoding_options_free(options);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return pixels;
}

// A 64×64 photograph as a HEIC written by heif-enc, left in `folder` as photo.heic; the file's
// bytes serve as a grid's tile. Empty when the encoder fails.
testing::Bytes photoTile(const std::filesystem::path& folder) {
    PNGWriter::write(testing::opaqueRGB(testing::astronautCut(64, 64, 200, 150)),
                     folder / "photo.png");
    const auto heic = folder / "photo.heic";
    // The quotes keep a folder name with spaces in one piece, and the encoder's output is
    // discarded, so its exit code is the only sign of failure.
    if (std::system(("heif-enc -q 60 '" + (folder / "photo.png").string() + "' -o '" +
                     heic.string() + "' >/dev/null 2>&1")
                        .c_str()) != 0)
        return {};
    const auto single = testing::readFile(heic);
    return {single.begin(), single.end()};
}

TEST(StrictHEVCDecoder, GivesLibheifsOwnPixelsAndRefusesADamagedStream) {
    // Comes first because decodedBy later asks libheif for this decoder by its id.
    StrictHEVCDecoder::use();
    testing::TemporaryFolder folder;
    // Both sides are odd, so with 4:2:0 the half-size chroma planes have to round up, to 81 × 49.
    const auto photo = testing::astronautCut(161, 97, 200, 150);
    auto gray = PixelBuffer::make(photo.width, photo.height, 1, 1);
    // The photograph has four samples for each pixel; index 1 of each is green, which serves as
    // the gray value.
    for (std::size_t i = 0; i < gray.bytes.size(); ++i)
        gray.bytes[i] = photo.bytes[i * 4 + 1];
    PNGWriter::write(testing::opaqueRGB(photo), folder / "rgb.png");
    PNGWriter::write(photo, folder / "rgba.png");
    PNGWriter::write(gray, folder / "gray.png");
    struct Case {
        const char* name;
        const char* png;
        const char* options;
    } cases[] = {
        {"odd-sized 4:2:0", "rgb.png", "-q 50"}, {"4:4:4", "rgb.png", "-q 80 -p chroma=444"},
        {"10 bits", "rgb.png", "-q 80 -b 10"},   {"alpha plane", "rgba.png", "-q 70"},
        {"gray", "gray.png", "-q 70"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto heic = (folder / (std::string(c.name) + ".heic")).string();
        ASSERT_EQ(std::system(("heif-enc " + std::string(c.options) + " '" +
                               (folder / c.png).string() + "' -o '" + heic + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const auto strict = decodedBy(heic, "veltrin-strict-hevc");
        // A failed decode returns a short message instead of pixels, and this tells the two apart:
        // the 8-bit picture takes 161 * 97 * 4 = 62,468 bytes. The message is printed on failure.
        ASSERT_GT(strict.size(), 1000u) << strict;
        // Compared inside EXPECT_TRUE so that a mismatch does not print tens of thousands of
        // binary bytes.
        EXPECT_TRUE(strict == decodedBy(heic, "libde265"));
    }

    // The same photograph with 20 bytes inverted in the middle of its coded picture.
    auto damaged = testing::readFile(folder / "odd-sized 4:2:0.heic");
    // Inverting bytes keeps the file's length, so the offsets in its boxes still hold and only the
    // coded data is wrong.
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 20; ++i)
        damaged[i] = static_cast<char>(~damaged[i]);
    testing::writeFile(folder / "damaged.heic", damaged);
    EXPECT_NE(decodedBy((folder / "damaged.heic").string(), "veltrin-strict-hevc")
                  .find(StrictHEVCDecoder::corruptStream),
              std::string::npos);
    // The same file through ImageSource: the decoder's own message must not surface, only the
    // general sentence about damage.
    try {
        ImageSource::open(folder / "damaged.heic").decodeRGBA8();
        ADD_FAILURE() << "a damaged HEIC was decoded";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), Refusals::damaged("HEIC"));
    }
}

// Each tile costs a decoder of its own: a grid of more tiles than its picture holds is damaged,
// refused before any tile is decoded.
TEST(StrictHEVCDecoder, AGridOfMoreTilesThanItsPictureHoldsIsDamaged) {
    testing::TemporaryFolder folder;
    const auto tile = photoTile(folder.path());
    ASSERT_FALSE(tile.empty());
    // Two rows and three columns of 64-pixel tiles fill 192 × 128 exactly.
    testing::writeFile(folder / "fits.heic",
                       testing::asText(testing::tiledHEIC(tile, 2, 3, 192, 128)));
    // 40 × 40 tiles for a picture that 2 × 2 tiles would fill.
    testing::writeFile(folder / "many.heic",
                       testing::asText(testing::tiledHEIC(tile, 40, 40, 128, 128)));
    // Shows that a grid built by tiledHEIC does decode, so the refusal below is due to the number
    // of tiles and not to the way the file is put together.
    EXPECT_EQ(ImageSource::open(folder / "fits.heic").decodeRGBA8().width, 192);
    try {
        ImageSource::open(folder / "many.heic").decodeRGBA8();
        ADD_FAILURE() << "a grid of 1,600 tiles for 128 × 128 pixels was decoded";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), Refusals::damaged("HEIC"));
    }
}

}  // namespace
}  // namespace veltrin
