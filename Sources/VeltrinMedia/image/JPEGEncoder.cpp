/*
 * Compresses pixels to a JPEG in memory and turns libjpeg's error callback into an exception.
 * encode sets up the compressor and its memory destination, then compressGuarded makes the calls
 * that may jump back on an error and reports the outcome as a bool, so that encode throws only
 * after cleaning up. write hands the finished bytes to writeAtomically, so a failed encoding
 * leaves the path untouched.
 */
#include "VeltrinMedia/image/JPEGEncoder.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/ImageIOError.h"
#include "VeltrinPlatform/files/AtomicFile.h"

namespace veltrin::JPEGEncoder {

namespace {

struct Errors {
    // Must stay the first member: onError casts libjpeg's pointer to the manager back to the whole
    // struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns, and its default handler would end the process.
void onError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

J_COLOR_SPACE inputSpace(int channels) {
    return channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_RGB : JCS_EXT_RGBX;
}

struct Request {
    const PixelBuffer* pixels;
    int quality;
    const std::string* profile;
};

// libjpeg longjmps out of here on failure, so this frame holds no object with a destructor.
bool compressGuarded(jpeg_compress_struct& info, Errors& errors, const Request& request) {
    // setjmp gives 0 at first and 1 when onError jumps back, so an error in the calls below
    // resumes here.
    if (setjmp(errors.jump))
        return false;
    const PixelBuffer& pixels = *request.pixels;
    info.image_width = static_cast<JDIMENSION>(pixels.width);
    info.image_height = static_cast<JDIMENSION>(pixels.height);
    info.input_components = pixels.channels;
    info.in_color_space = inputSpace(pixels.channels);
    // The defaults depend on the input colour space set above, and they reset the quantization
    // tables, so the quality comes after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, request.quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // The profile's markers must follow the start of compression and precede the first row.
    if (!request.profile->empty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(request.profile->data()),
                               static_cast<unsigned int>(request.profile->size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the destination and stores the final address and length in encode's buffer
    // and size.
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

std::string encode(const PixelBuffer& pixels, int quality, const std::string& iccProfile) {
    // Two channels are refused because inputSpace would take them for four-byte pixels.
    if (pixels.bytesPerSample != 1 || pixels.channels == 2 || pixels.width < 1 || pixels.height < 1)
        throw VeltrinError(FailureKind::internal, ImageIOError::encodingFailed);
    Errors errors{};
    jpeg_compress_struct info{};
    // The error manager has to be in place before the compressor is created, since creation can
    // already report errors.
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    bool compressed = compressGuarded(info, errors, {&pixels, quality, &iccProfile});
    jpeg_destroy_compress(&info);
    std::string bytes;
    if (compressed)
        bytes.assign(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    if (!compressed)
        throw VeltrinError(FailureKind::internal, ImageIOError::encodingFailed);
    return bytes;
}

void write(const PixelBuffer& pixels, const std::filesystem::path& path, int quality,
           const std::string& iccProfile) {
    writeAtomically(path, encode(pixels, quality, iccProfile));
}

}  // namespace veltrin::JPEGEncoder
