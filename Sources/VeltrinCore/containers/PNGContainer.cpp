/*
 * Tells a cut-off PNG from a whole one by hopping from chunk header to chunk header, without
 * reading chunk data. The signature is checked first, and the walk then starts right behind it.
 * Each hop is measured against the size the source reports.
 */
#include "VeltrinCore/containers/PNGContainer.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace veltrin::PNGContainer {

namespace {

constexpr std::array<unsigned char, 8> signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint64_t largestChunkLength = 2'147'483'647;

std::uint64_t bigEndian32(const unsigned char* bytes) {
    return (std::uint64_t{bytes[0]} << 24) | (std::uint64_t{bytes[1]} << 16) |
           (std::uint64_t{bytes[2]} << 8) | std::uint64_t{bytes[3]};
}

template <std::size_t count>
bool readExactly(const ByteSource& bytes, std::uint64_t offset,
                 std::array<unsigned char, count>& into) {
    return bytes.readAt(offset, into) == count;
}

// Walks the chunks after the signature; true when a whole end chunk lies inside the bytes.
bool reachesEnd(const ByteSource& bytes, std::uint64_t size) {
    std::uint64_t offset = signature.size();
    while (true) {
        // Also ends the walk when the last chunk stops exactly at the end of the bytes without
        // having been "IEND".
        if (size < offset + 8)
            return false;
        std::array<unsigned char, 8> header{};
        if (!readExactly(bytes, offset, header))
            return false;
        const auto length = bigEndian32(header.data());
        // Header, data and a 4-byte CRC: an empty chunk at offset 33 ends at 45. The 64-bit sum
        // cannot wrap for a 32-bit length.
        const auto next = offset + 8 + length + 4;
        if (length > largestChunkLength || next > size)
            return false;
        // Tested after the bounds, so an end chunk whose CRC is cut off still counts as
        // incomplete.
        if (std::memcmp(header.data() + 4, "IEND", 4) == 0)
            return true;
        offset = next;
    }
}

}  // namespace

bool isIncomplete(const ByteSource& bytes) {
    std::array<unsigned char, 8> start{};
    if (!readExactly(bytes, 0, start) || start != signature)
        return false;
    return !reachesEnd(bytes, bytes.size());
}

}  // namespace veltrin::PNGContainer
