/*
 * Opens the file with libheif in the constructor to fill in the properties, and afresh at each
 * decode(), since no libheif object is kept between calls. The reader holds only a view of the
 * file, so the bytes must outlive it. decode() relies on the size, bit depth and orientation the
 * constructor stored, and ends by turning libheif's upright picture back to its stored position. A
 * libheif error that decode() does not sort out first becomes the undecodable refusal.
 */
#include "VeltrinMedia/heif/HEIFReader.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <new>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/containers/HEIFContainer.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/heif/HEIFPrimaryItem.h"
#include "VeltrinMedia/heif/HeifOwned.h"
#include "VeltrinMedia/heif/StrictHEVCDecoder.h"
#include "VeltrinMedia/image/DecodeDeadline.h"
#include "VeltrinMedia/image/ImageIOError.h"
#include "VeltrinMedia/image/Orientation.h"

namespace veltrin {

namespace {

void require(heif_error error) {
    if (error.code != heif_error_Ok)
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
}

// libheif says so when an allocation fails and when a plane would pass its limits on memory.
// Its converter to interleaved RGB takes every picture our decoder hands it (gray, 4:2:0, 4:2:2
// and 4:4:4, with or without alpha), and says a conversion is unsupported when the plane it
// converts into cannot be allocated.
bool isShortOfMemory(const heif_error& error) {
    return error.code == heif_error_Memory_allocation_error ||
           (error.code == heif_error_Unsupported_feature &&
            error.subcode == heif_suberror_Unsupported_color_conversion);
}

// Members are destroyed in reverse order, so the handle is released before the context it came
// from.
struct Primary {
    HeifOwned<heif_context> context;
    HeifOwned<heif_image_handle> handle;
};

Primary openPrimary(std::span<const std::uint8_t> file) {
    Primary primary{HeifOwned<heif_context>(heif_context_alloc()), nullptr};
    if (!primary.context)
        throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
    // The context reads straight from the caller's bytes, which must stay in place for as long as
    // it lives.
    require(heif_context_read_from_memory_without_copy(primary.context.get(), file.data(),
                                                       file.size(), nullptr));
    heif_image_handle* handle = nullptr;
    require(heif_context_get_primary_image_handle(primary.context.get(), &handle));
    primary.handle.reset(handle);
    return primary;
}

// Only "prof" and "rICC" hold an ICC profile; with any other kind, or none, the result is empty.
// The string gets its full size first because libheif writes into it without being told its
// length.
std::string rawProfile(const heif_image_handle* handle) {
    auto type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    std::string profile(heif_image_handle_get_raw_color_profile_size(handle), '\0');
    require(heif_image_handle_get_raw_color_profile(handle, profile.data()));
    return profile;
}

// A picture without an nclx profile makes libheif return an error, which here means "no" rather
// than a refusal.
bool usesBT2100(const heif_image_handle* handle) {
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
        return false;
    HeifOwned<heif_color_profile_nclx> owned(nclx);
    return isBT2100Transfer(nclx->transfer_characteristics);
}

// Copies interleaved rows; samples above 8 bits are scaled from their own range to 16 bits.
void copyRows(const std::uint8_t* plane, int stride, int bits, PixelBuffer& pixels) {
    for (int y = 0; y < pixels.height; ++y) {
        // The stride may be wider than the row, so each row is found from the stride and only
        // rowBytes() of it are copied.
        const std::uint8_t* source = plane + static_cast<std::ptrdiff_t>(y) * stride;
        if (pixels.bytesPerSample == 1) {
            std::memcpy(pixels.row(y), source, pixels.rowBytes());
            continue;
        }
        // With 10 bits the maximum is 1023: 1023 becomes 65535, and 512 becomes (33553920 + 511) /
        // 1023 = 32800. Adding half the maximum rounds to the nearest value. Even at 16 bits the
        // largest sum, 4294868992, fits in 32 bits.
        std::uint32_t maximum = (1u << bits) - 1;
        for (std::size_t i = 0; i < pixels.rowBytes(); i += 2) {
            // The source is little-endian, as decode() asks for; the result is stored in the
            // machine's own byte order.
            std::uint32_t value = source[i] | (std::uint32_t(source[i + 1]) << 8);
            auto wide = static_cast<std::uint16_t>((value * 65535u + maximum / 2) / maximum);
            std::memcpy(pixels.row(y) + i, &wide, 2);
        }
    }
}

}  // namespace

HEIFReader::HEIFReader(std::span<const std::uint8_t> file) : file_(file) {
    auto primary = openPrimary(file);
    const heif_image_handle* handle = primary.handle.get();
    images_ = heif_context_get_number_of_top_level_images(primary.context.get());
    auto item = HEIFPrimaryItem::read(file);
    properties_.orientation = item.orientation;
    properties_.model = item.monochrome ? ColourModel::gray : ColourModel::rgb;
    // libheif gives the sizes after rotation, while the properties describe the stored picture.
    // One stored as 4000×3000 with a quarter turn is reported by libheif as 3000×4000 and swapped
    // back here.
    bool swapped = Orientation::swapsSides(properties_.orientation);
    properties_.width =
        swapped ? heif_image_handle_get_height(handle) : heif_image_handle_get_width(handle);
    properties_.height =
        swapped ? heif_image_handle_get_width(handle) : heif_image_handle_get_height(handle);
    properties_.bitsPerComponent = heif_image_handle_get_luma_bits_per_pixel(handle);
    properties_.hasAlpha = heif_image_handle_has_alpha_channel(handle);
    properties_.iccProfile = rawProfile(handle);
    properties_.usesBT2100Transfer = usesBT2100(handle);
}

// libheif is C++ inside: an allocation that fails deep in it may come out as std::bad_alloc.
PixelBuffer HEIFReader::decode() const try {
    DecodeDeadline::check();
    const auto container = HEIFContainer::read(file_);
    // A container that cannot be read here skips this check and is left to libheif.
    if (container && container->hasTooManyTiles(properties_.width, properties_.height))
        throw VeltrinError(FailureKind::damaged, Refusals::damaged("HEIC"));
    auto primary = openPrimary(file_);
    int bits = properties_.bitsPerComponent;
    // This choice must agree with the bytes per sample given to PixelBuffer::make below, or
    // copyRows would misread the plane.
    auto chroma = bits > 8 ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA;
    heif_image* decoded = nullptr;
    // Must come before the decoding call, which is when libheif picks its decoder.
    StrictHEVCDecoder::use();
    // libheif applies the clean aperture only together with the rotation and mirror, so the
    // picture is decoded upright and turned back to how it is stored.
    const auto error =
        heif_decode_image(primary.handle.get(), &decoded, heif_colorspace_RGB, chroma, nullptr);
    // The order matters: a stop and a damaged stream share the plugin error code, so the stop is
    // taken out first, then damage, then lack of memory. require() would turn them all into the
    // same refusal.
    StrictHEVCDecoder::throwIfStopped(error);
    if (error.code == heif_error_Decoder_plugin_error)
        throw VeltrinError(FailureKind::damaged, Refusals::damaged("HEIC"));
    if (isShortOfMemory(error))
        throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
    require(error);
    HeifOwned<heif_image> image(decoded);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane)
        throw VeltrinError(FailureKind::refusal, ImageIOError::undecodable);
    auto pixels = PixelBuffer::make(width, height, 4, bits > 8 ? 2 : 1);
    // The range is the number of bits a sample really uses, such as 10, not the 16 it is stored
    // in; copyRows scales by it.
    copyRows(plane, stride,
             heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved), pixels);
    return Orientation::upright(pixels, Orientation::inverse(properties_.orientation));
} catch (const std::bad_alloc&) {
    throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
}

}  // namespace veltrin
