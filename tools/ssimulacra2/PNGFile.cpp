/*
 * Decodes an in-memory PNG through libpng into a PixelImage. decodePNG owns what the decoding
 * works with: the Source that bytes are read from and error text is left in, the row pointers and
 * the pixel buffers. decodeInto makes the reading calls and turns a libpng failure into false.
 * Samples of 16 bits land directly in the image's own buffer, 8-bit ones in a separate buffer that
 * the image then takes over.
 */
#include "ssimulacra2/PNGFile.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ssimulacra2/JudgeError.h"

namespace veltrin::ssimulacra2 {
namespace {

struct Source {
    std::span<const char> bytes;
    size_t offset = 0;
    char message[256] = {};
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // The offset never passes the size, so the subtraction cannot wrap. png_error does not return,
    // so the copy runs only when all the bytes are there: with 10 left, a request for 12 fails.
    if (source->bytes.size() - source->offset < length) {
        png_error(png, "the file is truncated");
    }
    std::memcpy(out, source->bytes.data() + source->offset, length);
    source->offset += length;
}

// libpng's failures end in a longjmp back to decodeInto, never in an exception through C frames.
void keepMessageAndJump(png_structp png, png_const_charp message) {
    auto* source = static_cast<Source*>(png_get_error_ptr(png));
    // Copied before the jump, which abandons the frames the text may live in; longer text is cut
    // to 255 characters.
    std::snprintf(source->message, sizeof source->message, "%s", message);
    std::longjmp(png_jmpbuf(png), 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Everything with a destructor lives in the caller, so the longjmp skips none.
bool decodeInto(png_structp png, png_infop info, PixelImage& image, std::vector<png_bytep>& rows,
                LargeBuffer<png_byte>& bytes) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    png_set_expand(png);
    // PNG stores 16-bit samples big-endian; the swap gives them the byte order std::uint16_t has
    // on this machine.
    if (png_get_bit_depth(png, info) == 16 && std::endian::native == std::endian::little) {
        png_set_swap(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After the update the getters describe the expanded output, not the file: a 4-bit palette
    // image reports 8 bits and 3 channels, or 4 with a transparency chunk.
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    image.channels = png_get_channels(png, info);
    const bool wide = png_get_bit_depth(png, info) == 16;
    image.maxValue = wide ? 65535 : 255;
    const size_t rowSamples = size_t(image.width) * size_t(image.channels);
    const size_t count = rowSamples * size_t(image.height);
    if (wide) {
        image.samples = LargeBuffer<std::uint16_t>(count);
    } else {
        bytes = LargeBuffer<png_byte>(count);
    }
    rows.resize(size_t(image.height));
    for (size_t y = 0; y < rows.size(); ++y) {
        rows[y] = wide ? reinterpret_cast<png_bytep>(image.samples.data() + y * rowSamples)
                       : bytes.data() + y * rowSamples;
    }
    png_read_image(png, rows.data());
    return true;
}

}  // namespace

bool looksLikePNG(std::span<const char> bytes) {
    return bytes.size() >= 8 &&
           png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0;
}

PixelImage decodePNG(std::span<const char> bytes, const std::string& name) {
    Source source{bytes};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, keepMessageAndJump, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw JudgeError("Not enough memory to read " + name + ".");
    }
    png_set_read_fn(png, &source, readFromMemory);
    PixelImage image;
    std::vector<png_bytep> rows;
    LargeBuffer<png_byte> narrow;
    const bool decoded = decodeInto(png, info, image, rows, narrow);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!decoded) {
        throw JudgeError(name + " is not a readable PNG image (" + source.message + ").");
    }
    if (narrow.size() != 0) {
        // Moving the buffer hands over its allocation without relocating it, so the pointer taken
        // first stays valid.
        image.bytes = narrow.data();
        image.byteOwner = std::make_shared<LargeBuffer<png_byte>>(std::move(narrow));
    }
    return image;
}

}  // namespace veltrin::ssimulacra2
