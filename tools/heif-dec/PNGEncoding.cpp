/*
 * Encodes an RGBImage as a PNG in memory with libpng. encodePNG owns the output string and lends
 * it to writePNG through a PNGSink, which onWrite appends to and onError leaves its message in. An
 * error jumps back into writePNG, which frees libpng's structures and returns false, and encodePNG
 * then throws, outside the frames that longjmp crosses.
 */
#include "PNGEncoding.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>

#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

namespace {

// What libpng's callbacks share with the encoder. libpng reports errors by longjmp, so the
// frame that calls setjmp holds nothing that needs a destructor.
struct PNGSink {
    std::string* bytes;
    char message[256];
};

// libpng requires that an error handler not return. The message is copied into the sink first, cut
// to 255 characters if longer, because the jump gives writePNG only a number.
[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PNGSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PNGSink*>(png_get_io_ptr(png));
    sink->bytes->append(reinterpret_cast<const char*>(data), length);
}

// There is nothing to flush in memory, but a function must be given: libpng's default would treat
// the sink as a FILE.
void onFlush(png_structp) {}

bool writePNG(PNGSink& sink, const RGBImage& image, int compressionLevel) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    // An error in any later libpng call lands here with a non-zero result. `png` and `info` are
    // not changed between setjmp and such a jump, so both still hold what has to be destroyed.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // A profile libpng finds faulty is left out with a warning instead of failing the file.
    png_set_benign_errors(png, 1);
    png_set_write_fn(png, &sink, onWrite, onFlush);
    png_set_compression_level(png, compressionLevel);
    png_set_IHDR(png, info, image.width, image.height, 8,
                 image.hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!image.iccProfile.empty())
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(image.iccProfile.data()),
                     static_cast<png_uint_32>(image.iccProfile.size()));
    png_write_info(png, info);
    // `pixels` must hold height × rowBytes() bytes, as nothing here checks its size. An RGB image
    // 100 wide has its row 2 at byte 600.
    for (std::uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + y * image.rowBytes());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string encodePNG(const RGBImage& image, std::optional<int> compressionLevel) {
    std::string bytes;
    // The preset message is what the exception says when libpng returns no structure without
    // reporting an error.
    PNGSink sink{&bytes, "could not allocate the encoder"};
    if (!writePNG(sink, image, compressionLevel.value_or(Z_DEFAULT_COMPRESSION)))
        throw VeltrinError(FailureKind::internal,
                           std::string("Could not encode the PNG: ") + sink.message);
    return bytes;
}

}  // namespace veltrin
