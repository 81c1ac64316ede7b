/*
 * Decodes the primary image of a HEIF file through libheif into a PixelBuffer, with its ICC
 * profile beside it. Each libheif object goes into a unique_ptr as soon as the call that made it
 * has passed check(), so a later throw still releases it. The warnings are gathered before the
 * pixels are copied, so the caller's list has them even if the copy then throws.
 */
#include "HEIFPrimaryImage.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/heif/StrictHEVCDecoder.h"

namespace veltrin {

namespace {

using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using Image = std::unique_ptr<heif_image, decltype(&heif_image_release)>;
using DecodingOptions =
    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)>;

void check(const heif_error& error, const std::string& action) {
    if (error.code != heif_error_Ok)
        throw VeltrinError(FailureKind::internal, action + ": " + error.message);
}

// Only the two ICC kinds, "prof" and "rICC", carry profile bytes. An image whose colours are
// described in another way, or not at all, gives an empty string.
std::string iccProfileOf(const heif_image_handle* handle) {
    auto type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    std::string profile(heif_image_handle_get_raw_color_profile_size(handle), '\0');
    if (!profile.empty())
        check(heif_image_handle_get_raw_color_profile(handle, profile.data()),
              "Could not read the colour profile");
    return profile;
}

// Asks for one warning at a time and stops at the first index that yields none. The text is copied
// into a string, so it outlives the image.
void collectWarnings(heif_image* image, std::vector<std::string>& warnings) {
    heif_error warning;
    for (int index = 0; heif_image_get_decoding_warnings(image, index, &warning, 1) == 1; ++index)
        warnings.emplace_back(warning.message);
}

// `hasAlpha` must match the chroma the image was decoded with, since it sets how many bytes each
// row copies: 4 per pixel for RGBA, 3 for RGB.
PixelBuffer copyPixels(const heif_image* image, bool hasAlpha) {
    int width = heif_image_get_width(image, heif_channel_interleaved);
    int height = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (plane == nullptr || width <= 0 || height <= 0 ||
        heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved) != 8)
        throw VeltrinError(FailureKind::internal,
                           "Could not decode the image: libheif gave no 8-bit pixels");
    // Rows are copied one by one because libheif may pad them. An RGB row 5 pixels wide holds 15
    // bytes, yet with a stride of 16 the next row starts one byte later.
    auto result = PixelBuffer::make(width, height, hasAlpha ? 4 : 3, 1);
    for (int y = 0; y < height; ++y)
        std::memcpy(result.row(y),
                    plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                    result.rowBytes());
    return result;
}

}  // namespace

HEIFPrimaryImage decodePrimaryImage(const std::string& path, std::vector<std::string>& warnings) {
    Context context(heif_context_alloc(), heif_context_free);
    check(heif_context_read_from_file(context.get(), path.c_str(), nullptr),
          "Could not read " + path);

    // The raw pointer is wrapped only after check() has passed, so a failed call throws before
    // there is a handle to release.
    heif_image_handle* rawHandle = nullptr;
    check(heif_context_get_primary_image_handle(context.get(), &rawHandle),
          "Could not find the primary image");
    Handle handle(rawHandle, heif_image_handle_release);
    bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;

    // A stream that libde265 finds broken fails the decode instead of giving a corrupt block.
    StrictHEVCDecoder::use();
    // copyPixels takes nothing but 8 bits per channel, so deeper images have to be reduced during
    // the decode.
    DecodingOptions options(heif_decoding_options_alloc(), heif_decoding_options_free);
    options->convert_hdr_to_8bit = 1;
    heif_image* rawImage = nullptr;
    check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            options.get()),
          "Could not decode the image");
    Image image(rawImage, heif_image_release);
    collectWarnings(image.get(), warnings);

    return {copyPixels(image.get(), hasAlpha), iccProfileOf(handle.get())};
}

}  // namespace veltrin
