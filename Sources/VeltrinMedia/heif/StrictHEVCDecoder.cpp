/*
 * Offers libde265 to libheif as a table of callbacks, which use() registers once. libheif makes a
 * decoder, pushes the stream's NAL units into it, asks for the picture and frees the decoder.
 * Warnings and errors met on the way are gathered into one damage flag, and a picture is handed
 * over only if the flag is still clear at the end. A passed deadline fails with the same error
 * code as damage, so throwIfStopped() asks the clock again to tell them apart.
 */
#include "VeltrinMedia/heif/StrictHEVCDecoder.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "VeltrinMedia/image/DecodeDeadline.h"

namespace veltrin::StrictHEVCDecoder {

namespace {

// Above libheif's own HEVC decoder, whose priority is 100.
constexpr int priority = 200;

// What libheif carries between the callbacks as an opaque pointer, from newDecoder to freeDecoder.
struct Decoder {
    de265_decoder_context* context = nullptr;
};

heif_error success() {
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// heif_error keeps only the pointer, so the message must outlive the error; the callers pass
// string literals.
heif_error failure(const char* message) {
    return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

// Warnings about threads or about a message the decoder skips say nothing of the pixels.
bool reportsDamage(de265_error warning) {
    switch (warning) {
        case DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING:
        case DE265_WARNING_WARNING_BUFFER_FULL:
        case DE265_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM:
        case DE265_WARNING_SPS_MISSING_CANNOT_DECODE_SEI:
            return false;
        // A warning not listed above counts as damage, including any that a newer libde265 may
        // add.
        default:
            return true;
    }
}

bool drainWarnings(de265_decoder_context* context) {
    bool damaged = false;
    // Each call takes one warning off the queue. The loop goes on after the first damage so that
    // none is left for the next call.
    for (de265_error warning; (warning = de265_get_warning(context)) != DE265_OK;)
        damaged |= reportsDamage(warning);
    return damaged;
}

const char* name() {
    return "Veltrin strict HEVC decoder over libde265";
}

int supports(heif_compression_format format) {
    // Zero tells libheif that the format is not handled; otherwise the highest priority wins.
    return format == heif_compression_HEVC ? priority : 0;
}

heif_error newDecoder(void** decoder) {
    auto* created = new Decoder;
    created->context = de265_new_decoder();
    *decoder = created;
    return success();
}

void freeDecoder(void* decoder) {
    auto* owned = static_cast<Decoder*>(decoder);
    de265_free_decoder(owned->context);
    delete owned;
}

// libheif hands over NAL units, each after a 4-byte big-endian length.
heif_error pushData(void* decoder, const void* data, size_t size) {
    auto* context = static_cast<Decoder*>(decoder)->context;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bytes 00 00 00 05 and five more move `at` from 0 to 4, then to 9. Comparing the length
    // with what is left, rather than adding it to `at`, cannot overflow. One to three stray bytes
    // at the end are corrupt. Empty data succeeds here, but decodeImage then finds no picture and
    // fails.
    for (size_t at = 0; at < size;) {
        if (size - at < 4)
            return failure(corruptStream);
        const std::uint32_t length = std::uint32_t(bytes[at]) << 24 |
                                     std::uint32_t(bytes[at + 1]) << 16 |
                                     std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        at += 4;
        if (length > size - at)
            return failure(corruptStream);
        de265_push_NAL(context, bytes + at, length, 0, nullptr);
        at += length;
    }
    return success();
}

// The picture belongs to libde265 until it is released, so its planes are copied into an image of
// libheif's. `out` is set only on success.
heif_error copyPicture(const de265_image* picture, heif_image** out) {
    const auto chroma = de265_get_chroma_format(picture);
    const bool mono = chroma == de265_chroma_mono;
    // Indexed by libde265's chroma format, whose values run from 0 for mono to 3 for 4:4:4; the
    // order must match.
    static constexpr heif_chroma chromas[] = {heif_chroma_monochrome, heif_chroma_420,
                                              heif_chroma_422, heif_chroma_444};
    heif_image* image = nullptr;
    heif_error error = heif_image_create(
        de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
        mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, chromas[chroma], &image);
    if (error.code != heif_error_Ok)
        return error;
    static constexpr heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        // Each plane has its own size: in 4:2:0, a 1920×1080 picture has 960×540 chroma planes.
        const int width = de265_get_image_width(picture, c);
        const int height = de265_get_image_height(picture, c);
        const int bits = de265_get_bits_per_pixel(picture, c);
        int stride = 0;
        const std::uint8_t* from = de265_get_image_plane(picture, c, &stride);
        error = heif_image_add_plane(image, channels[c], width, height, bits);
        // libheif's own error is passed on as it is, so that lack of memory is not taken for
        // damage.
        if (error.code != heif_error_Ok || from == nullptr || width <= 0 || height <= 0) {
            heif_image_release(image);
            return error.code != heif_error_Ok ? error : failure(corruptStream);
        }
        int toStride = 0;
        std::uint8_t* to = heif_image_get_plane(image, channels[c], &toStride);
        // 8 bits take one byte a sample, 10 bits take (10 + 7) / 8 = 2. The two strides may
        // differ, so rows are copied one by one.
        const auto rowBytes = static_cast<std::size_t>(width) * ((bits + 7) / 8);
        for (int y = 0; y < height; ++y)
            std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toStride,
                        from + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
    }
    *out = image;
    return success();
}

// Lets go of the picture copied so far, if any.
void dropPicture(heif_image** out) {
    if (*out)
        heif_image_release(*out);
    *out = nullptr;
}

// libde265 could not allocate its pictures: no damage, as libheif says of its own allocations.
heif_error shortOfMemory(heif_image** out) {
    dropPicture(out);
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified,
            "HEVC decoding ran out of memory"};
}

heif_error decodeImage(void* decoder, heif_image** out) {
    auto* context = static_cast<Decoder*>(decoder)->context;
    *out = nullptr;
    // Tells libde265 that no more input follows, so that it finishes the pictures it still holds.
    de265_flush_data(context);
    bool damaged = false;
    for (int more = 1; more;) {
        if (DecodeDeadline::hasPassed()) {
            dropPicture(out);
            return failure("HEVC decoding stopped at its deadline");
        }
        more = 0;
        const de265_error error = de265_decode(context, &more);
        damaged |= drainWarnings(context);
        // Tested before the other errors, which all count as damage except waiting for input.
        if (error == DE265_ERROR_OUT_OF_MEMORY)
            return shortOfMemory(out);
        if (error != DE265_OK && error != DE265_ERROR_WAITING_FOR_INPUT_DATA) {
            damaged = true;
            break;
        }
        if (const de265_image* picture = de265_get_next_picture(context)) {
            // A later picture replaces the one before, so the last one is returned and the earlier
            // ones are released.
            dropPicture(out);
            const heif_error copied = copyPicture(picture, out);
            // Released before the copy's result is looked at, so that a failed copy gives the
            // picture back too.
            de265_release_next_picture(context);
            if (copied.code != heif_error_Ok)
                return copied;
        }
    }
    damaged |= drainWarnings(context);
    // A stream that raised no warning but gave no picture is corrupt as well.
    if (damaged || *out == nullptr) {
        dropPicture(out);
        return failure(corruptStream);
    }
    return success();
}

// Always strict: a damaged picture is never handed on.
void setStrictDecoding(void*, int) {}

// The fields go by position. The leading 3 is the version of the plugin interface, and the two
// nulls mean no global setup or teardown. libheif keeps the pointer, so the table must be static.
const heif_decoder_plugin plugin{
    3,
    name,
    nullptr,
    nullptr,
    supports,
    newDecoder,
    freeDecoder,
    pushData,
    decodeImage,
    setStrictDecoding,
    "veltrin-strict-hevc",
};

}  // namespace

void use() {
    static std::once_flag registered;
    std::call_once(registered, [] { heif_register_decoder_plugin(&plugin); });
}

void throwIfStopped(const heif_error& error) {
    if (error.code == heif_error_Decoder_plugin_error && DecodeDeadline::hasPassed())
        throw DecodeDeadline::Stopped();
}

}  // namespace veltrin::StrictHEVCDecoder
