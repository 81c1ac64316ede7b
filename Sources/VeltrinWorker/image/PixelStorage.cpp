/*
 * Tells lossless storage from the file's leading bytes and, for WebP, a walk over its chunk
 * headers, without decoding pixels.
 */
#include "VeltrinWorker/image/PixelStorage.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace veltrin {

namespace {

constexpr std::array<char, 8> pngSignature{'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

std::uint32_t littleEndian32(const char* bytes) {
    // Read as unsigned, since a signed char of 0x80 or more would extend its sign into the higher
    // bytes.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

bool firstImageChunkIsLossless(std::ifstream& file) {
    std::uint64_t offset = 12;
    for (;;) {
        char chunk[8];
        if (!file.seekg(static_cast<std::streamoff>(offset)) || !file.read(chunk, 8))
            return false;
        if (std::memcmp(chunk, "VP8L", 4) == 0)
            return true;
        if (std::memcmp(chunk, "VP8 ", 4) == 0)
            return false;
        std::uint64_t size = littleEndian32(chunk + 4);
        // Chunk data is padded to an even length: a 5-byte chunk at 12 puts the next at 12 + 8 + 5
        // + 1 = 26.
        offset += 8 + size + (size % 2);
    }
}

}  // namespace

bool storesPixelsLosslessly(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    char head[12];
    if (!stream.read(head, 12))
        return false;
    if (std::memcmp(head, pngSignature.data(), pngSignature.size()) == 0)
        return true;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0)
        return false;
    return firstImageChunkIsLossless(stream);
}

}  // namespace veltrin
