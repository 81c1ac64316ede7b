/*
 * Turns a buffer of 8-bit pixels into HEIC bytes through libheif, in memory or onto disk. The
 * pixels are copied row by row into an interleaved libheif image, with or without alpha, then
 * encoded as HEVC and gathered into a string by a writer callback. A libheif failure on the way
 * ends in a thrown VeltrinError.
 */
#include "VeltrinMedia/heif/HEICEncoder.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/heif/HeifOwned.h"
#include "VeltrinMedia/image/ImageIOError.h"
#include "VeltrinPlatform/files/AtomicFile.h"

namespace veltrin::HEICEncoder {

namespace {

void require(heif_error error) {
    if (error.code != heif_error_Ok)
        throw VeltrinError(FailureKind::internal, ImageIOError::encodingFailed);
}

// The callback behind heif_context_write: `userdata` is the string that encode passes in, and each
// call adds to its end.
heif_error append(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Copies one row of pixels, leaving out the fourth sample of each when there is no alpha plane.
void copyRow(const std::uint8_t* from, std::uint8_t* to, int width, int channels, bool alpha) {
    if (alpha || channels == 3) {
        std::memcpy(to, from, static_cast<std::size_t>(width) * channels);
        return;
    }
    // RGBA 10 20 30 255 is stored as 10 20 30: the source moves on four bytes a pixel, the target
    // three.
    for (int x = 0; x < width; ++x, from += 4, to += 3)
        std::memcpy(to, from, 3);
}

HeifOwned<heif_image> imageOf(const PixelBuffer& pixels, const std::string& iccProfile,
                              bool keepAlpha) {
    bool alpha = pixels.channels == 4 && keepAlpha;
    heif_image* created = nullptr;
    require(heif_image_create(pixels.width, pixels.height, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              &created));
    // Owned before the next check, so that a throw from require still frees the image.
    HeifOwned<heif_image> image(created);
    require(heif_image_add_plane(image.get(), heif_channel_interleaved, pixels.width, pixels.height,
                                 8));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // The plane's stride may exceed the packed row length, so rows are copied one at a time.
    for (int y = 0; y < pixels.height; ++y)
        copyRow(pixels.row(y), plane + static_cast<std::ptrdiff_t>(y) * stride, pixels.width,
                pixels.channels, alpha);
    if (!iccProfile.empty())
        require(heif_image_set_raw_color_profile(image.get(), "prof", iccProfile.data(),
                                                 iccProfile.size()));
    return image;
}

}  // namespace

std::string encode(const PixelBuffer& pixels, int quality, const std::string& iccProfile,
                   bool keepAlpha) {
    // Gray and wider samples are turned away before libheif is called, since copyRow takes a pixel
    // as three or four single bytes.
    if (pixels.bytesPerSample != 1 || pixels.channels < 3)
        throw VeltrinError(FailureKind::internal, ImageIOError::encodingFailed);
    HeifOwned<heif_context> context(heif_context_alloc());
    heif_encoder* found = nullptr;
    if (!context ||
        heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &found).code !=
            heif_error_Ok)
        throw VeltrinError(FailureKind::internal, "Image encoder unavailable.");
    HeifOwned<heif_encoder> encoder(found);
    require(heif_encoder_set_lossy_quality(encoder.get(), quality));
    auto image = imageOf(pixels, iccProfile, keepAlpha);
    require(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr));
    std::string bytes;
    heif_writer writer{1, append};
    require(heif_context_write(context.get(), &writer, &bytes));
    return bytes;
}

void write(const PixelBuffer& pixels, const std::filesystem::path& path, int quality,
           const std::string& iccProfile, bool keepAlpha) {
    // The encoding is complete before the file is touched, so a throw from encode leaves `path` as
    // it was.
    writeAtomically(path, encode(pixels, quality, iccProfile, keepAlpha));
}

}  // namespace veltrin::HEICEncoder
