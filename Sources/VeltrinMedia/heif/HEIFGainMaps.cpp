/*
 * Collects the Apple HDR gain maps attached to a HEIC's primary image. It opens the file from
 * memory, walks the primary's auxiliary images, keeps those whose type matches, and decodes each
 * to tightly packed gray or RGBA bytes. Each map then gets its own XMP and a headroom worked out
 * from that XMP and the primary's EXIF. An empty list means that no map was found, while nothing
 * means that reading or decoding failed.
 */
#include "VeltrinMedia/heif/HEIFGainMaps.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "VeltrinCore/containers/AppleGainMapMetadata.h"
#include "VeltrinMedia/heif/HeifOwned.h"
#include "VeltrinMedia/heif/StrictHEVCDecoder.h"

namespace veltrin::HEIFGainMaps {

namespace {

bool ok(heif_error error) {
    return error.code == heif_error_Ok;
}

// Sizes the string first and then lets libheif fill it. A block that cannot be read comes back
// empty, just like one that is absent.
std::string metadataBlock(const heif_image_handle* handle, heif_item_id id) {
    std::string block(heif_image_handle_get_metadata_size(handle, id), '\0');
    if (!ok(heif_image_handle_get_metadata(handle, id, block.data())))
        return {};
    return block;
}

// The first metadata block of `type` ("Exif" or "mime") whose content type is `contentType`
// when one is asked for.
std::string firstMetadata(const heif_image_handle* handle, const char* type,
                          std::string_view contentType = {}) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    for (auto id : ids) {
        const char* content = heif_image_handle_get_metadata_content_type(handle, id);
        // The content type may be null, which matches only when none was asked for. The first
        // match settles the result, even if its block then reads as empty.
        if (contentType.empty() || (content && contentType == content))
            return metadataBlock(handle, id);
    }
    return {};
}

// HEIF keeps its EXIF behind a 4-byte offset to the TIFF header.
std::span<const std::uint8_t> heifTIFF(const std::string& block) {
    if (block.size() < 4)
        return {};
    // The offset is big-endian and counts from the byte after itself: 00 00 00 06 skips six bytes,
    // so the TIFF header starts at byte 10 of the block.
    std::uint32_t offset = 0;
    for (int i = 0; i < 4; ++i)
        offset = offset << 8 | std::uint8_t(block[std::size_t(i)]);
    // The size is at least 4 here, so the subtraction cannot wrap. The span returned below points
    // into `block`, which must outlive it.
    if (offset > block.size() - 4)
        return {};
    return {reinterpret_cast<const std::uint8_t*>(block.data()) + 4 + offset,
            block.size() - 4 - offset};
}

// One plane of `image` as gain-map bytes, 16-bit samples scaled from their own range.
GainMapInfo planeInfo(const heif_image* image, heif_channel channel, int channels) {
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, channel, &stride);
    const int width = heif_image_get_width(image, channel);
    const int height = heif_image_get_height(image, channel);
    const int bits = heif_image_get_bits_per_pixel_range(image, channel);
    GainMapInfo info;
    // Empty data is the sign of failure that decodedAuxiliary tests for.
    if (!plane || width < 1 || height < 1)
        return info;
    // Only a single-channel plane keeps more than 8 bits; the RGBA decoding asks libheif for 8-bit
    // samples.
    const bool wide = bits > 8 && channels == 1;
    const int pixelBytes = channels * (wide ? 2 : 1);
    info.description = {width, height, width * pixelBytes,
                        channels == 4 ? GainMapPixelFormat::rgba
                        : wide        ? GainMapPixelFormat::l016
                                      : GainMapPixelFormat::l008};
    info.data.resize(std::size_t(width) * std::size_t(height) * std::size_t(pixelBytes));
    const std::uint32_t maximum = (1u << bits) - 1;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = plane + std::ptrdiff_t(y) * stride;
        std::uint8_t* out = info.data.data() + std::size_t(y) * std::size_t(width * pixelBytes);
        if (!wide) {
            std::memcpy(out, row, std::size_t(width * pixelBytes));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            std::uint16_t value = 0;
            std::memcpy(&value, row + 2 * x, 2);
            // Rounds to the nearest 16-bit value: with 10 bits the maximum is 1023, so 1023
            // becomes 65535 and 512 becomes 32800. Even 65535 × 65535 plus the rounding term fits
            // in 32 unsigned bits.
            auto scaled = static_cast<std::uint16_t>((value * 65535u + maximum / 2) / maximum);
            std::memcpy(out + 2 * x, &scaled, 2);
        }
    }
    return info;
}

// A colour map whose three channels agree everywhere, as one gray plane.
std::optional<GainMapInfo> grayOf(const GainMapInfo& rgba) {
    GainMapInfo gray;
    gray.data.reserve(rgba.data.size() / 4);
    for (std::size_t i = 0; i < rgba.data.size(); i += 4) {
        // One differing pixel is enough to keep the map in colour. Alpha is not compared, and it
        // is dropped from the gray result.
        if (rgba.data[i] != rgba.data[i + 1] || rgba.data[i] != rgba.data[i + 2])
            return std::nullopt;
        gray.data.push_back(rgba.data[i]);
    }
    const auto& d = rgba.description;
    gray.description = {d.width, d.height, d.width, GainMapPixelFormat::l008};
    return gray;
}

// Whether libheif decoded the map; a decoding the deadline ended is a stop, not a failure.
bool decoded(heif_error error) {
    if (ok(error))
        return true;
    StrictHEVCDecoder::throwIfStopped(error);
    return false;
}

// The auxiliary image's pixels as stored: the map lies in the primary's stored orientation,
// which the caller turns, so no transformation of its own is applied.
std::optional<GainMapInfo> decodedAuxiliary(heif_image_handle* auxiliary) {
    HeifOwned<heif_decoding_options> options(heif_decoding_options_alloc());
    options->ignore_transformations = 1;
    heif_image* stored = nullptr;
    StrictHEVCDecoder::use();
    // Leaving colour space and chroma undefined lets libheif choose the format, so a monochrome
    // map keeps its bit depth instead of passing through 8-bit RGB.
    if (!decoded(heif_decode_image(auxiliary, &stored, heif_colorspace_undefined,
                                   heif_chroma_undefined, options.get())))
        return std::nullopt;
    HeifOwned<heif_image> image(stored);
    if (heif_image_get_colorspace(image.get()) == heif_colorspace_monochrome) {
        auto info = planeInfo(image.get(), heif_channel_Y, 1);
        return info.data.empty() ? std::nullopt : std::optional(std::move(info));
    }
    heif_image* rgba = nullptr;
    // planeInfo copies four-channel rows as one byte per sample, so deeper colour maps have to be
    // reduced before they reach it.
    options->convert_hdr_to_8bit = 1;
    if (!decoded(heif_decode_image(auxiliary, &rgba, heif_colorspace_RGB,
                                   heif_chroma_interleaved_RGBA, options.get())))
        return std::nullopt;
    // Frees the first decoding and takes over the second.
    image.reset(rgba);
    auto info = planeInfo(image.get(), heif_channel_interleaved, 4);
    if (info.data.empty())
        return std::nullopt;
    // libheif hands a monochrome map that is stored as a grid back in RGB.
    if (auto gray = grayOf(info))
        return gray;
    return info;
}

}  // namespace

std::optional<std::vector<GainMap>> read(std::span<const std::uint8_t> bytes) {
    HeifOwned<heif_context> context(heif_context_alloc());
    heif_image_handle* handle = nullptr;
    // The context refers to `bytes` without copying them, so they must stay valid until this
    // function is done with the context and its handles.
    if (!context ||
        !ok(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(),
                                                       nullptr)) ||
        !ok(heif_context_get_primary_image_handle(context.get(), &handle)))
        return std::nullopt;
    HeifOwned<heif_image_handle> primary(handle);
    // Read once from the primary and kept in a local, because heifTIFF gives only a view into it
    // for each map's headroom.
    const auto exif = firstMetadata(primary.get(), "Exif");
    const int everyKind = 0;  // alpha and depth are told apart by their type below
    const int count = heif_image_handle_get_number_of_auxiliary_images(primary.get(), everyKind);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    heif_image_handle_get_list_of_auxiliary_image_IDs(primary.get(), everyKind, ids.data(), count);
    std::vector<GainMap> maps;
    for (auto id : ids) {
        heif_image_handle* found = nullptr;
        // An auxiliary image that cannot be opened fails the whole read, whereas one whose type
        // cannot be read is merely skipped.
        if (!ok(heif_image_handle_get_auxiliary_image_handle(primary.get(), id, &found)))
            return std::nullopt;
        HeifOwned<heif_image_handle> auxiliary(found);
        const char* type = nullptr;
        if (!ok(heif_image_handle_get_auxiliary_type(auxiliary.get(), &type)))
            continue;
        // The comparison comes before the type string is given back to libheif, as the pointer
        // must not be used afterwards.
        const bool isGainMap = type != nullptr && GainMap::appleHDRType == type;
        heif_image_handle_free_auxiliary_types(auxiliary.get(), &type);
        if (!isGainMap)
            continue;
        auto info = decodedAuxiliary(auxiliary.get());
        // One map that cannot be decoded discards those already gathered, so a caller never takes
        // a partial list for a full one.
        if (!info)
            return std::nullopt;
        info->xmp = firstMetadata(auxiliary.get(), "mime", "application/rdf+xml");
        // The XMP has to be stored first, since the headroom is worked out from it.
        info->headroom = AppleGainMapMetadata::headroom(info->xmp, heifTIFF(exif));
        maps.push_back({std::string(GainMap::appleHDRType), std::move(*info)});
    }
    return maps;
}

}  // namespace veltrin::HEIFGainMaps
