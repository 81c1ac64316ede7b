#include "BoxBuilder.h"

namespace veltrin::testing {

Bytes bigEndian(std::uint64_t value, int size) {
    Bytes bytes;
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes fourCC(const std::string& code) {
    return Bytes(code.begin(), code.end());
}

Bytes box(const std::string& type, const Bytes& payload, std::int64_t declaredSize) {
    auto size = declaredSize >= 0 ? static_cast<std::uint64_t>(declaredSize) : payload.size() + 8;
    return concat({bigEndian(size, 4), fourCC(type), payload});
}

Bytes fullBox(const std::string& type, int version, const Bytes& payload) {
    return box(type,
               concat({bigEndian(static_cast<std::uint64_t>(version), 1), {0, 0, 0}, payload}));
}

namespace {

std::uint32_t crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xffffffff;
    for (auto byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

}  // namespace

Bytes pngChunk(const std::string& type, const Bytes& data) {
    Bytes typed = concat({fourCC(type), data});
    return concat({bigEndian(data.size(), 4), typed, bigEndian(crc32(typed), 4)});
}

Bytes withOrientation(const Bytes& jpeg, int orientation) {
    Bytes tiff = concat({fourCC("MM"),
                         bigEndian(42, 2),
                         bigEndian(8, 4),
                         bigEndian(1, 2),
                         bigEndian(0x0112, 2),
                         bigEndian(3, 2),
                         bigEndian(1, 4),
                         bigEndian(static_cast<std::uint64_t>(orientation), 2),
                         {0, 0},
                         bigEndian(0, 4)});
    Bytes exif = concat({fourCC("Exif"), {0, 0}, tiff});
    Bytes segment = concat({{0xff, 0xe1}, bigEndian(exif.size() + 2, 2), exif});
    return concat({{jpeg[0], jpeg[1]}, segment, Bytes(jpeg.begin() + 2, jpeg.end())});
}

}  // namespace veltrin::testing
