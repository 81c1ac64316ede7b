/*
 * Checks that a file is classed as storing its pixels losslessly by its leading bytes: a PNG
 * signature, or a WebP whose first image chunk is VP8L. The samples are bare headers and zeroed
 * chunks, which is enough because no pixels are decoded.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinWorker/image/PixelStorage.h"

namespace veltrin {
namespace {

// Writes the code, the size with its lowest byte first, then a zeroed payload. An odd size gets a
// padding byte that the size field doesn't count: chunk("ALPH", 5) says 5 but carries 6 bytes, so
// a reader that ignores the padding misses the chunk after it.
std::string chunk(const std::string& code, std::size_t size) {
    std::string bytes = code;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((size >> shift) & 0xFF);
    return bytes + std::string(size + size % 2, '\0');
}

std::string webp(const std::string& chunks) {
    // The explicit length of 12 keeps the embedded zero bytes, at which a plain C string would
    // end.
    return std::string("RIFF\0\0\0\0WEBP", 12) + chunks;
}

TEST(PixelStorage, ClassifiesByTheFirstImageChunk) {
    testing::TemporaryFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        bool lossless;
    } cases[] = {
        {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12), true},
        {"plain lossless WebP", webp(chunk("VP8L", 10)), true},
        {"plain lossy WebP", webp(chunk("VP8 ", 10)), false},
        {"extended lossless after VP8X, ICCP and an odd ALPH",
         webp(chunk("VP8X", 10) + chunk("ICCP", 3) + chunk("ALPH", 5) + chunk("VP8L", 4)), true},
        {"extended lossy", webp(chunk("VP8X", 10) + chunk("VP8 ", 4)), false},
        {"WebP without an image chunk", webp(chunk("VP8X", 10)), false},
        {"11 bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), false},
        {"JPEG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1", 13), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(folder / "source-copy.x", c.bytes);
        EXPECT_EQ(storesPixelsLosslessly(folder / "source-copy.x"), c.lossless);
    }
    // A file that can't be opened counts as not lossless; the call doesn't throw.
    EXPECT_FALSE(storesPixelsLosslessly(folder / "missing"));
}

}  // namespace
}  // namespace veltrin
