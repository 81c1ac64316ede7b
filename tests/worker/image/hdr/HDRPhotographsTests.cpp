/*
 * Checks the test suite's own HDR photograph builders by reading what they make with separate
 * readers: libheif, the image source, two command-line decoders and a small EXIF walk. For libheif
 * the path runs from the file's bytes to a context, to the primary image, to its auxiliary image
 * and on to decoded pixels, each held by a pointer that frees it. Pictures are compared by mean
 * difference because their encoding is lossy, while sizes, types and EXIF bytes have to match
 * exactly.
 */
#include "HDRPhotographs.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/containers/BoxReader.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/Orientation.h"

namespace veltrin::testing {
namespace {

namespace fs = std::filesystem;

using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using Image = std::unique_ptr<heif_image, decltype(&heif_image_release)>;

Context contextOf(const std::vector<std::uint8_t>& file) {
    Context context(heif_context_alloc(), heif_context_free);
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. libheif
    // copies the bytes in this call, so the context does not depend on `file` afterwards.
    EXPECT_EQ(heif_context_read_from_memory(context.get(), file.data(), file.size(), nullptr).code,
              heif_error_Ok);
    return context;
}

Handle primaryOf(heif_context* context) {
    // Stays null if the call fails, and the returned pointer then releases nothing.
    heif_image_handle* handle = nullptr;
    EXPECT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    return Handle(handle, heif_image_handle_release);
}

// The primary's one auxiliary image other than alpha (the one a gain map reader looks for);
// a failure and nothing when it has none or several.
Handle onlyAuxiliaryOf(const heif_image_handle* primary) {
    int filter = LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA;
    // Room for two IDs although one is wanted: with a single slot, a second auxiliary image would
    // go unnoticed.
    heif_item_id ids[2] = {};
    int count = heif_image_handle_get_list_of_auxiliary_image_IDs(primary, filter, ids, 2);
    heif_image_handle* auxiliary = nullptr;
    // The ID is used only when the count is exactly 1. On failure the handle stays null, which the
    // tests catch with an ASSERT before using it.
    if (count != 1 ||
        heif_image_handle_get_auxiliary_image_handle(primary, ids[0], &auxiliary).code !=
            heif_error_Ok)
        ADD_FAILURE() << count << " auxiliary images";
    return Handle(auxiliary, heif_image_handle_release);
}

std::string auxiliaryType(const heif_image_handle* auxiliary) {
    const char* type = nullptr;
    EXPECT_EQ(heif_image_handle_get_auxiliary_type(auxiliary, &type).code, heif_error_Ok);
    // The text is copied before libheif frees its own string on the next line; a null type becomes
    // an empty text.
    std::string text = type ? type : "";
    heif_image_handle_free_auxiliary_types(auxiliary, &type);
    return text;
}

// The image decoded by libheif, its rotation and mirror applied: RGB, or the luma plane alone.
// Gray is decoded as YCbCr since libheif 1.15 cannot convert a grid of gray tiles to monochrome.
PixelBuffer decoded(heif_image_handle* handle, int channels) {
    bool gray = channels == 1;
    heif_image* raw = nullptr;
    auto error = heif_decode_image(handle, &raw, gray ? heif_colorspace_YCbCr : heif_colorspace_RGB,
                                   gray ? heif_chroma_420 : heif_chroma_interleaved_RGB, nullptr);
    // Takes ownership before the error is looked at, so the image is freed on either path.
    Image image(raw, heif_image_release);
    if (error.code != heif_error_Ok) {
        ADD_FAILURE() << error.message;
        // An empty buffer differs in size from a real picture, so `meanDifference` answers 255 and
        // the caller's comparison fails too.
        return {};
    }
    auto channel = gray ? heif_channel_Y : heif_channel_interleaved;
    auto pixels = PixelBuffer::make(heif_image_get_width(image.get(), channel),
                                    heif_image_get_height(image.get(), channel), channels, 1);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), channel, &stride);
    // libheif may pad its rows, so `stride` can exceed the bytes of a row; copying row by row
    // leaves the padding out.
    for (int y = 0; y < pixels.height; ++y)
        std::memcpy(pixels.row(y), plane + static_cast<std::ptrdiff_t>(y) * stride,
                    pixels.rowBytes());
    return pixels;
}

double meanDifference(const PixelBuffer& a, const PixelBuffer& b) {
    // 255 is the largest mean that bytes can give, so a size mismatch exceeds every limit used
    // here. Only the byte totals are compared: 64 × 48 and 48 × 64 pass this check and then differ
    // by content.
    if (a.bytes.size() != b.bytes.size())
        return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
        sum += std::abs(a.bytes[i] - b.bytes[i]);
    return sum / static_cast<double>(a.bytes.size());
}

PixelBuffer rgbOf(const PixelBuffer& pixels) {
    auto rgb = PixelBuffer::make(pixels.width, pixels.height, 3, 1);
    // The source step is the buffer's own pixel size, so RGBA loses its alpha and RGB comes
    // through unchanged.
    for (std::size_t pixel = 0; pixel < rgb.bytes.size() / 3; ++pixel)
        std::memcpy(&rgb.bytes[pixel * 3], &pixels.bytes[pixel * pixels.pixelBytes()], 3);
    return rgb;
}

// A gain map brightening smoothly towards the bottom right, as real maps mostly do.
PixelBuffer smoothGainMap(int width, int height) {
    // The largest value sits in the last corner: 30 + 31 + 46 = 107 for 32 × 24 and 30 + 63 + 126
    // = 219 for 64 × 64. Width plus twice the height must not exceed 228, or the cast to a byte
    // wraps to dark values.
    auto map = PixelBuffer::make(width, height, 1, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            map.row(y)[x] = static_cast<std::uint8_t>(30 + x + 2 * y);
    return map;
}

// Holds a 64 × 48 photograph and a map of half its size. Their sides differ, so a quarter turn
// shows in the dimensions.
class HDRPhotographs : public ::testing::Test {
  protected:
    PixelBuffer photo = rgbOf(astronautCut(64, 48, 200, 60));
    PixelBuffer gainMap = smoothGainMap(32, 24);
};

TEST_F(HDRPhotographs, LibheifFindsTheGainMapAsTheOnlyAuxiliaryImageOfTheOnePrimary) {
    // libheif stores a picture with a side under 64 pixels as a grid of one tile.
    struct Case {
        const char* name;
        PixelBuffer photo;
        PixelBuffer gainMap;
        std::vector<std::uint8_t> exif;
        std::string type;
    } cases[] = {
        {"RGB, gain map grid, EXIF", photo, gainMap, appleMakerNoteEXIF(1.25, -0.5),
         std::string(appleHDRGainMapType)},
        {"RGBA, gain map item, no EXIF",
         astronautCut(64, 48, 200, 60),
         smoothGainMap(64, 64),
         {},
         "urn:example:aux:other"},
    };
    // Both photographs are 48 high and so stored as grids. The maps cover both forms: 32 × 24
    // becomes a grid, 64 × 64 a plain item.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = hdrHEIC(c.photo, c.gainMap, c.exif, c.type);
        auto context = contextOf(file);
        // The gain map must not count as a picture of its own, or viewers could show it beside the
        // photograph.
        EXPECT_EQ(heif_context_get_number_of_top_level_images(context.get()), 1);
        auto primary = primaryOf(context.get());
        EXPECT_EQ(heif_image_handle_has_alpha_channel(primary.get()), c.photo.channels == 4);
        EXPECT_LT(meanDifference(decoded(primary.get(), 3), rgbOf(c.photo)), 4);

        auto auxiliary = onlyAuxiliaryOf(primary.get());
        ASSERT_TRUE(auxiliary);
        EXPECT_EQ(auxiliaryType(auxiliary.get()), c.type);
        auto map = decoded(auxiliary.get(), 1);
        // The sides are compared apart from the pixels because the mean difference looks at the
        // byte total alone.
        EXPECT_EQ(std::pair(map.width, map.height), std::pair(c.gainMap.width, c.gainMap.height));
        EXPECT_LT(meanDifference(map, c.gainMap), 2);

        heif_item_id block = 0;
        int blocks =
            heif_image_handle_get_list_of_metadata_block_IDs(primary.get(), "Exif", &block, 1);
        // Has to match before going on, since `block` is filled in only when a block was found.
        ASSERT_EQ(blocks, c.exif.empty() ? 0 : 1);
        if (blocks == 0)
            continue;
        std::vector<std::uint8_t> stored(heif_image_handle_get_metadata_size(primary.get(), block));
        ASSERT_EQ(heif_image_handle_get_metadata(primary.get(), block, stored.data()).code,
                  heif_error_Ok);
        auto expected = c.exif;
        // An Exif item in HEIF starts with a four-byte offset to the TIFF header, and libheif
        // returns it with the data. The header follows at once, so the offset is four zero bytes.
        expected.insert(expected.begin(), 4, 0);
        EXPECT_EQ(stored, expected);
    }
}

TEST_F(HDRPhotographs, ReadersTurnOnlyThePrimaryByTheAskedOrientation) {
    // Runs through all eight EXIF orientations; 5 to 8 swap the sides, so the upright picture is
    // then 48 × 64.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        auto file = hdrHEIC(photo, gainMap, {}, appleHDRGainMapType, orientation);
        auto upright = Orientation::upright(photo, orientation);

        auto source = ImageSource::fromBytes(file);
        EXPECT_EQ(source.imageCount(), 1);
        auto properties = source.properties();
        EXPECT_EQ(properties.orientation, orientation);
        // The properties give the stored size, which stays 64 × 48 at each orientation, while the
        // thumbnail and libheif's decoded picture come out turned.
        EXPECT_EQ(std::pair(properties.width, properties.height), std::pair(64, 48));
        auto thumbnail = source.thumbnail(64);
        EXPECT_EQ(std::pair(thumbnail.width, thumbnail.height),
                  std::pair(upright.width, upright.height));

        auto context = contextOf(file);
        auto primary = primaryOf(context.get());
        EXPECT_LT(meanDifference(decoded(primary.get(), 3), upright), 4);
        auto auxiliary = onlyAuxiliaryOf(primary.get());
        ASSERT_TRUE(auxiliary);
        // The map keeps its stored size, which shows that the turn is attached to the primary
        // alone.
        EXPECT_EQ(std::pair(heif_image_handle_get_width(auxiliary.get()),
                            heif_image_handle_get_height(auxiliary.get())),
                  std::pair(32, 24));
    }
}

TEST_F(HDRPhotographs, HEICDecodersReadThePrimary) {
    TemporaryFolder folder;
    // Orientation 6 is a quarter turn, so a decoder that ignored it would write 64 × 48 instead of
    // the 48 × 64 expected below.
    auto file = hdrHEIC(photo, gainMap, appleMakerNoteEXIF(2, 0.25), appleHDRGainMapType, 6);
    writeFile(folder / "hdr.heic", std::string(file.begin(), file.end()));
    auto heifDec = fs::path(VELTRIN_TEST_ROOT) / "Helpers" / "heif-dec";
    struct Case {
        const char* name;
        // The output path has to come last, because the loop opens the last argument as the
        // result.
        std::vector<std::string> line;
    } cases[] = {
        {"heif-convert", {"heif-convert", folder / "hdr.heic", folder / "heif-convert.png"}},
        {"heif-dec", {heifDec, "--quiet", folder / "hdr.heic", folder / "heif-dec.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runQuietly(c.line));
        auto properties = ImageSource::open(c.line.back()).properties();
        EXPECT_EQ(std::pair(properties.width, properties.height), std::pair(48, 64));
    }
}

// The tag's value (an offset for rationals) in the IFD at `ifd`, when it has the given type.
std::optional<std::uint64_t> valueOf(const BoxReader& tiff, std::int64_t ifd, int tag, int type) {
    // An unreadable count becomes 0, so the loop is skipped and the tag counts as absent.
    auto entries = tiff.uint(ifd, 2).value_or(0);
    for (std::uint64_t index = 0; index < entries; ++index) {
        // The directory starts with a two-byte count, then come entries of 12 bytes: tag, type,
        // count and value at offsets 0, 2, 4 and 8. In a directory at 8, entry 1 starts at 8 + 2 +
        // 12 = 22.
        auto entry = ifd + 2 + 12 * static_cast<std::int64_t>(index);
        if (tiff.uint(entry, 2) == std::uint64_t(tag) &&
            tiff.uint(entry + 2, 2) == std::uint64_t(type))
            return tiff.uint(entry + 8, 4);
    }
    return std::nullopt;
}

std::optional<double> signedRationalAt(const BoxReader& bytes, std::optional<std::uint64_t> at) {
    // Passing a null on lets a failed lookup be handed straight in.
    if (!at)
        return std::nullopt;
    auto numerator = bytes.uint(static_cast<std::int64_t>(*at), 4);
    auto denominator = bytes.uint(static_cast<std::int64_t>(*at) + 4, 4);
    if (!numerator || !denominator || *denominator == 0)
        return std::nullopt;
    // The numerator is read unsigned and has to go through a signed 32-bit type, or 0xFFFFFFFF
    // would count as 4294967295 instead of −1.
    return static_cast<std::int32_t>(*numerator) / static_cast<double>(*denominator);
}

// Tags 33 and 48 of the Apple maker note, found the way an EXIF reader finds them.
std::pair<std::optional<double>, std::optional<double>> appleMakerNoteValues(
    const std::vector<std::uint8_t>& exif) {
    BoxReader tiff(exif);
    // The bytes have to begin with the big-endian TIFF header itself, "MM" and 42, without the
    // "Exif" signature that a JPEG segment puts before it.
    if (tiff.uint(0, 4) != 0x4D4D002Au)
        return {};
    // The offset of the first directory is at byte 4. Its tag 0x8769 (LONG) leads to the EXIF
    // directory, whose tag 0x927C (UNDEFINED) gives the maker note's offset.
    auto exifIFD = valueOf(tiff, static_cast<std::int64_t>(tiff.uint(4, 4).value_or(0)), 0x8769, 4);
    auto note =
        exifIFD ? valueOf(tiff, static_cast<std::int64_t>(*exifIFD), 0x927C, 7) : std::nullopt;
    std::string header = "Apple iOS";
    header += '\0';
    header += "\x00\x01MM";
    // The bounds test comes before the comparison, so `memcmp` does not read past the end of the
    // EXIF.
    if (!note || *note + header.size() > exif.size() ||
        std::memcmp(exif.data() + *note, header.data(), header.size()) != 0)
        return {};
    // Offsets inside the maker note count from the note's own start and not from the TIFF header,
    // so it gets a reader of its own; its directory is at byte 14.
    BoxReader makerNote(std::span<const std::uint8_t>(exif).subspan(*note));
    return {signedRationalAt(makerNote, valueOf(makerNote, 14, 0x0021, 10)),
            signedRationalAt(makerNote, valueOf(makerNote, 14, 0x0030, 10))};
}

TEST(AppleMakerNoteEXIF, ReadersFindBothTagsAsSignedRationals) {
    // The values put a negative number in each tag once and include a zero, which must be read as
    // present and not as missing.
    struct Case {
        double tag33, tag48;
    } cases[] = {{1.25, -0.5}, {0.013671, 2}, {-3.333333, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag33) + " " + std::to_string(c.tag48));
        auto values = appleMakerNoteValues(appleMakerNoteEXIF(c.tag33, c.tag48));
        ASSERT_TRUE(values.first && values.second);
        EXPECT_NEAR(*values.first, c.tag33, 1e-9);
        EXPECT_NEAR(*values.second, c.tag48, 1e-9);
    }
    // A value the builder cannot take is refused with an exception, not written as a different
    // number.
    EXPECT_THROW(appleMakerNoteEXIF(5000, 1), std::invalid_argument);
}

}  // namespace
}  // namespace veltrin::testing
