#include "VeltrinMedia/image/PNGProfileSize.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace veltrin::PNGProfileSize {

namespace {

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// Bytes that `compressed` inflates to, counting stops once past `limit`.
std::uint64_t inflatedBytes(std::span<const std::uint8_t> compressed, std::uint64_t limit) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return 0;
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::array<Bytef, 65536> piece{};
    std::uint64_t total = 0;
    while (total <= limit) {
        stream.next_out = piece.data();
        stream.avail_out = piece.size();
        const int status = inflate(&stream, Z_NO_FLUSH);
        total += piece.size() - stream.avail_out;
        if (status != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return total;
}

}  // namespace

bool exceeds(std::span<const std::uint8_t> png, std::uint64_t limit) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0)
        return false;
    for (std::size_t at = 8; png.size() - at >= 12;) {
        const std::uint64_t length = bigEndian32(png.data() + at);
        const bool profile = std::memcmp(png.data() + at + 4, "iCCP", 4) == 0;
        // Deflate never shrinks data this much less than it grows it: so long a chunk holds
        // a longer profile, whether or not the bytes given reach its end.
        if (profile && length > limit + 65536)
            return true;
        if (length > png.size() - at - 12)
            return false;
        const auto data = png.subspan(at + 8, length);
        if (profile) {
            // The profile's name, its terminating zero and the compression method come first.
            const auto name = std::find(data.begin(), data.end(), 0);
            if (data.end() - name < 2)
                return false;
            return inflatedBytes(data.subspan(name - data.begin() + 2), limit) > limit;
        }
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0)
            return false;
        at += 12 + length;
    }
    return false;
}

}  // namespace veltrin::PNGProfileSize
