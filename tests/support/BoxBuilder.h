#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrin::testing {

// Builds ISO base media boxes byte by byte for tests of container readers.
using Bytes = std::vector<std::uint8_t>;

Bytes bigEndian(std::uint64_t value, int size);
Bytes concat(std::initializer_list<Bytes> parts);
// A box of `type` around `payload`; `declaredSize` replaces the true size when given.
Bytes box(const std::string& type, const Bytes& payload, std::int64_t declaredSize = -1);
// A full box: version, three flag bytes, then the payload.
Bytes fullBox(const std::string& type, int version, const Bytes& payload);
Bytes fourCC(const std::string& code);
// The same bytes as a string, the form files are written from.
inline std::string asText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A HEIC whose primary item is a grid of `rows` × `columns` stated as `width` × `height`,
// with `references` references (by default one for each cell) to one tile; the tile is the
// coded picture of `single`, a HEIC of one opaque image as libheif writes it (its "hvcC",
// "ispe" and the whole of its "mdat").
Bytes tiledHEIC(const Bytes& single, int rows, int columns, std::uint32_t width,
                std::uint32_t height, int references = -1);
// `heic` with every "ispe" property stating `width` × `height`.
Bytes withImageSize(Bytes heic, std::uint32_t width, std::uint32_t height);

// A PNG chunk: length, type, data and CRC.
Bytes pngChunk(const std::string& type, const Bytes& data);
// The JPEG with an EXIF segment, holding only an orientation, right after its start marker.
Bytes withOrientation(const Bytes& jpeg, int orientation);

}  // namespace veltrin::testing
