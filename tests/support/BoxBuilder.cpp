#include "BoxBuilder.h"

#include <algorithm>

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

namespace {

std::size_t find(const Bytes& bytes, const std::string& type, std::size_t from = 0) {
    auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                          type.begin(), type.end());
    return static_cast<std::size_t>(at - bytes.begin());
}

std::uint64_t readBigEndian(const Bytes& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// The whole box whose type is found first at or after `from`.
Bytes wholeBox(const Bytes& bytes, const std::string& type, std::size_t from = 0) {
    const auto start = find(bytes, type, from) - 4;
    const auto size = readBigEndian(bytes, start, 4);
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                 bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
}

Bytes imageSize(std::uint32_t width, std::uint32_t height) {
    return fullBox("ispe", 0, concat({bigEndian(width, 4), bigEndian(height, 4)}));
}

// An item entry (version 2), hidden when `hidden`, with an empty name.
Bytes itemEntry(std::uint16_t id, const std::string& type, bool hidden) {
    return box("infe", concat({{2, 0, 0, static_cast<std::uint8_t>(hidden ? 1 : 0)},
                               bigEndian(id, 2),
                               bigEndian(0, 2),
                               fourCC(type),
                               {0}}));
}

struct Grid {
    int rows, columns;
    std::uint32_t width, height;
    std::uint64_t tiles;  // references to the tile
};

// The "meta" of a grid (item 1, its data in "idat") over tile item 2 at `tileOffset`.
Bytes gridMeta(const Bytes& hvcC, std::uint32_t tileWidth, std::uint32_t tileHeight,
               const Grid& shape, std::uint64_t tileOffset, std::uint64_t tileLength) {
    const auto [rows, columns, width, height, tiles] = shape;
    Bytes references = concat({bigEndian(1, 2), bigEndian(tiles, 2)});
    for (std::uint64_t n = 0; n < tiles; ++n)
        references = concat({references, bigEndian(2, 2)});
    const Bytes grid = concat({{0, 0},
                               bigEndian(static_cast<std::uint64_t>(rows - 1), 1),
                               bigEndian(static_cast<std::uint64_t>(columns - 1), 1),
                               bigEndian(width, 2),
                               bigEndian(height, 2)});
    // Item 1: the grid's size (property 3); item 2: the tile's coding (1, essential), size (2).
    const Bytes associations =
        concat({bigEndian(2, 4), bigEndian(1, 2), {1, 3}, bigEndian(2, 2), {2, 0x81, 2}});
    const Bytes locations = concat({{0x44, 0x00},
                                    bigEndian(2, 2),
                                    bigEndian(1, 2),
                                    bigEndian(1, 2),
                                    bigEndian(0, 2),
                                    bigEndian(1, 2),
                                    bigEndian(0, 4),
                                    bigEndian(grid.size(), 4),
                                    bigEndian(2, 2),
                                    bigEndian(0, 2),
                                    bigEndian(0, 2),
                                    bigEndian(1, 2),
                                    bigEndian(tileOffset, 4),
                                    bigEndian(tileLength, 4)});
    return fullBox(
        "meta", 0,
        concat({fullBox("hdlr", 0, concat({bigEndian(0, 4), fourCC("pict"), Bytes(13, 0)})),
                fullBox("pitm", 0, bigEndian(1, 2)),
                fullBox("iinf", 0,
                        concat({bigEndian(2, 2), itemEntry(1, "grid", false),
                                itemEntry(2, "hvc1", true)})),
                fullBox("iref", 0, box("dimg", references)),
                box("iprp", concat({box("ipco", concat({hvcC, imageSize(tileWidth, tileHeight),
                                                        imageSize(width, height)})),
                                    fullBox("ipma", 0, associations)})),
                fullBox("iloc", 1, locations), box("idat", grid)}));
}

}  // namespace

Bytes tiledHEIC(const Bytes& single, int rows, int columns, std::uint32_t width,
                std::uint32_t height, int references) {
    const Grid shape{rows, columns, width, height,
                     static_cast<std::uint64_t>(references >= 0 ? references : rows * columns)};
    const auto hvcC = wholeBox(single, "hvcC");
    const auto ispe = find(single, "ispe");
    const auto tileWidth = static_cast<std::uint32_t>(readBigEndian(single, ispe + 8, 4));
    const auto tileHeight = static_cast<std::uint32_t>(readBigEndian(single, ispe + 12, 4));
    const auto mdat = wholeBox(single, "mdat", find(single, "meta"));
    const Bytes tile(mdat.begin() + 8, mdat.end());
    const Bytes ftyp =
        box("ftyp", concat({fourCC("heic"), bigEndian(0, 4), fourCC("mif1"), fourCC("heic")}));
    // The meta's size does not depend on where the tile lies, so it is made twice.
    const auto metaSize = gridMeta(hvcC, tileWidth, tileHeight, shape, 0, tile.size()).size();
    return concat(
        {ftyp,
         gridMeta(hvcC, tileWidth, tileHeight, shape, ftyp.size() + metaSize + 8, tile.size()),
         box("mdat", tile)});
}

Bytes withImageSize(Bytes heic, std::uint32_t width, std::uint32_t height) {
    const auto size = concat({bigEndian(width, 4), bigEndian(height, 4)});
    for (auto at = find(heic, "ispe"); at < heic.size(); at = find(heic, "ispe", at + 4))
        std::copy(size.begin(), size.end(), heic.begin() + static_cast<std::ptrdiff_t>(at + 8));
    return heic;
}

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
