#include "VeltrinCore/containers/PNGContainer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace veltrin::PNGContainer {

namespace {

constexpr std::array<unsigned char, 8> signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint64_t largestChunkLength = 2'147'483'647;

std::uint64_t bigEndian32(const unsigned char* bytes) {
    return (std::uint64_t{bytes[0]} << 24) | (std::uint64_t{bytes[1]} << 16) |
           (std::uint64_t{bytes[2]} << 8) | std::uint64_t{bytes[3]};
}

bool readExactly(std::ifstream& file, unsigned char* bytes, std::size_t count) {
    file.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    return file.gcount() == static_cast<std::streamsize>(count);
}

// Walks the chunks after the signature; true when a whole end chunk lies inside the file.
bool reachesEnd(std::ifstream& file, std::uint64_t size) {
    std::uint64_t offset = signature.size();
    while (true) {
        if (size < offset + 8)
            return false;
        std::array<unsigned char, 8> header{};
        file.seekg(static_cast<std::streamoff>(offset));
        if (!file || !readExactly(file, header.data(), header.size()))
            return false;
        const auto length = bigEndian32(header.data());
        const auto next = offset + 8 + length + 4;
        if (length > largestChunkLength || next > size)
            return false;
        if (std::memcmp(header.data() + 4, "IEND", 4) == 0)
            return true;
        offset = next;
    }
}

}  // namespace

bool isIncomplete(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const auto end = file.tellg();
    file.seekg(0);
    if (!file || end < 0)
        return false;
    std::array<unsigned char, 8> start{};
    if (!readExactly(file, start.data(), start.size()) || start != signature)
        return false;
    return !reachesEnd(file, static_cast<std::uint64_t>(end));
}

}  // namespace veltrin::PNGContainer
