/*
 * Encodes a PixelBuffer as a PNG in memory, and optionally writes it to disk. The public functions
 * differ only in the compression level and filter they pass to `encoded`, which owns the libpng
 * structs, the row pointers and the output. `encodeGuarded` makes the libpng calls that may
 * longjmp, while `append` collects the bytes. Failures become exceptions only after the structs
 * are destroyed.
 */
#include "VeltrinMedia/image/PNGWriter.h"

#include <png.h>

#include <csetjmp>
#include <optional>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/ImageIOError.h"
#include "VeltrinPlatform/files/AtomicFile.h"

namespace veltrin::PNGWriter {

namespace {

// `failed` tells running out of memory from other libpng errors, since the jump itself carries no
// cause.
struct Output {
    std::string bytes;
    bool failed = false;
};

void onError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// An exception must not unwind through libpng's C frames, so it is caught here, noted in the
// output and passed on as a libpng error.
void append(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<Output*>(png_get_io_ptr(png));
    try {
        output->bytes.append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        output->failed = true;
        png_error(png, "out of memory");
    }
}

// Nothing to do for bytes in memory, yet it must be given: without a flush function libpng falls
// back to its own, which takes the io pointer for a FILE.
void flush(png_structp) {}

// Needs 1 to 4 channels, the range PixelBuffer::make asserts; the count less one is the index.
int colourType(int channels) {
    static constexpr int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    return types[channels - 1];
}

struct Request {
    const PixelBuffer* pixels;
    const std::string* profile;
    png_bytepp rows;
    std::optional<int> level;  // zlib's; none: libpng's default
    bool subFilter;            // every row filtered with Sub, else libpng's choice
};

// libpng longjmps out of here on failure, so this frame holds no object with a destructor.
bool encodeGuarded(png_structp png, png_infop info, const Request& request) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    const PixelBuffer& pixels = *request.pixels;
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width),
                 static_cast<png_uint_32>(pixels.height), 8 * pixels.bytesPerSample,
                 colourType(pixels.channels), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // libpng refuses a few widespread sRGB profiles it knows to carry a wrong rendering intent
    // or date; they are what the source carries, so the copy carries them unchanged.
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    if (!request.profile->empty())
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(request.profile->data()),
                     static_cast<png_uint_32>(request.profile->size()));
    if (request.level)
        png_set_compression_level(png, *request.level);
    if (request.subFilter)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    // libpng expects this after the header is written. It takes the samples as little-endian and
    // stores them high byte first, as PNG requires.
    if (pixels.bytesPerSample == 2)
        png_set_swap(png);
    png_write_image(png, request.rows);
    png_write_end(png, info);
    return true;
}

std::string encoded(const PixelBuffer& pixels, const std::string& iccProfile,
                    std::optional<int> level, bool subFilter) {
    // The const_cast only meets libpng's signature: rows are copied into its own buffer before
    // they are swapped or filtered.
    std::vector<png_bytep> rows(static_cast<std::size_t>(pixels.height));
    for (int y = 0; y < pixels.height; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(pixels.row(y));
    Output output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info) {
        png_set_write_fn(png, &output, append, flush);
        written = encodeGuarded(png, info, {&pixels, &iccProfile, rows.data(), level, subFilter});
    }
    // Runs on success and failure alike, ahead of the throws below, so neither struct leaks. It
    // accepts null pointers when creation failed.
    png_destroy_write_struct(&png, &info);
    if (!written && output.failed)
        throw VeltrinError(FailureKind::noMemory, ImageIOError::allocation);
    if (!written)
        throw VeltrinError(FailureKind::internal, ImageIOError::encodingFailed);
    return std::move(output.bytes);
}

}  // namespace

std::string encode(const PixelBuffer& pixels, const std::string& iccProfile,
                   Compression compression) {
    const bool fast = compression == Compression::fast;
    // `fast` means zlib level 1 with the Sub filter on every row, which spares libpng trying
    // several filters per row. `standard` sets neither.
    return encoded(pixels, iccProfile, fast ? std::optional(1) : std::nullopt, fast);
}

std::string encodeAtLevel(const PixelBuffer& pixels, const std::string& iccProfile, int level) {
    return encoded(pixels, iccProfile, level, false);
}

void write(const PixelBuffer& pixels, const std::filesystem::path& path,
           const std::string& iccProfile) {
    // Encoding finishes before the file is touched, so a libpng failure leaves the path alone.
    writeAtomically(path, encode(pixels, iccProfile));
}

}  // namespace veltrin::PNGWriter
