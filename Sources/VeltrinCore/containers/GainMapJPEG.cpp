/*
 * Finds and extracts the second image of a multi-picture JPEG, and builds such a file from a
 * primary and a gain map. Both directions start with segments, which splits the header into marker
 * segments. Reading then picks the first MPF segment, follows its TIFF-style index to the second
 * entry and checks the image it points at. Writing lengthens the JFIF APP0, inserts a fixed-size
 * index and appends the gain map. Offsets inside the index count from its TIFF header, not from
 * the start of the file, so both directions must agree on where that header lies.
 */
#include "VeltrinCore/containers/GainMapJPEG.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace veltrin::GainMapJPEG {

namespace {

constexpr std::uint8_t startOfScan = 0xDA;
constexpr std::uint8_t app0 = 0xE0;
constexpr std::uint8_t app2 = 0xE2;
constexpr std::array<std::uint8_t, 4> mpfSignature{'M', 'P', 'F', 0};
constexpr std::array<std::uint8_t, 5> jfifSignature{'J', 'F', 'I', 'F', 0};
constexpr std::uint16_t mpEntryTag = 0xB002;
constexpr std::size_t mpEntrySize = 16;
// 2 marker bytes, 2 length, 4 signature, 8 TIFF header, 2 entry count, 3 × 12 for the directory
// entries, 4 for the next-directory offset and 2 × 16 for the MP entries make 90. A change to what
// mpfSegment writes must change this too.
constexpr std::size_t mpfSegmentSize = 90;
// The 4 bytes "AMPF" added to APP0 and the whole MPF segment.
constexpr std::size_t addedBytes = 4 + mpfSegmentSize;

// The size comparison comes first so that std::equal cannot read beyond the range, which must
// itself lie within the bytes.
bool startsWith(std::span<const std::uint8_t> bytes, ByteRange range,
                std::span<const std::uint8_t> prefix) {
    return range.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin() + range.begin);
}

std::array<std::uint8_t, 2> be16(std::size_t value) {
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Reads the integers of an MPF index, never outside its segment.
class IndexReader {
  public:
    IndexReader(std::span<const std::uint8_t> bytes, ByteRange bounds, bool littleEndian)
        : bytes_(bytes), bounds_(bounds), littleEndian_(littleEndian) {}

    std::optional<std::uint32_t> u16(std::size_t at) const { return read(at, 2); }
    std::optional<std::uint32_t> u32(std::size_t at) const { return read(at, 4); }

  private:
    std::optional<std::uint32_t> read(std::size_t at, std::size_t width) const {
        // The position is compared with the end before the subtraction, because the unsigned
        // difference would otherwise wrap to a huge number and pass.
        if (at < bounds_.begin || at > bounds_.end || bounds_.end - at < width)
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = value << 8 | bytes_[at + (littleEndian_ ? width - 1 - i : i)];
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    ByteRange bounds_;
    bool littleEndian_;
};

// The TIFF header's byte order at `tiff`: true for "II", false for "MM".
std::optional<bool> littleEndianAt(std::span<const std::uint8_t> jpeg, std::size_t tiff,
                                   std::size_t end) {
    // Both order marks are two equal letters, so after this test one byte decides.
    if (end < tiff + 2 || jpeg[tiff] != jpeg[tiff + 1])
        return std::nullopt;
    if (jpeg[tiff] == 'I')
        return true;
    if (jpeg[tiff] == 'M')
        return false;
    return std::nullopt;
}

struct MPEntries {
    std::uint32_t images;
    std::uint32_t offset;
};

// The last MP Entry tag of the index's first IFD; nothing when there is none or when any entry
// runs out of bounds.
std::optional<MPEntries> mpEntries(const IndexReader& index, std::size_t ifd,
                                   std::uint32_t entryCount) {
    std::optional<MPEntries> found;
    for (std::size_t k = 0; k < entryCount; ++k) {
        // Entries of 12 bytes follow the 2-byte count: tag at 0, type at 2, count at 4, value at
        // 8. The type is not looked at.
        const std::size_t entry = ifd + 2 + 12 * k;
        const auto tag = index.u16(entry);
        const auto count = index.u32(entry + 4);
        const auto value = index.u32(entry + 8);
        if (!tag || !count || !value)
            return std::nullopt;
        // The tag's count is in bytes, so 32 bytes stand for 32 / 16 = 2 images. The value is the
        // offset of the MP entries from the TIFF header.
        if (*tag == mpEntryTag)
            found = MPEntries{*count / static_cast<std::uint32_t>(mpEntrySize), *value};
    }
    return found;
}

// Where the second listed image lies in the file: its offset and byte count.
std::optional<ByteRange> secondImageRange(std::span<const std::uint8_t> jpeg, const Segment& mpf) {
    const std::size_t tiff = mpf.body.begin + mpfSignature.size();
    const auto littleEndian = littleEndianAt(jpeg, tiff, mpf.body.end);
    if (!littleEndian)
        return std::nullopt;
    // The bounds start at the TIFF header and stop at the segment's end, so a wild directory or
    // entry offset makes a read give nothing instead of reaching into other segments.
    const IndexReader index(jpeg, {tiff, mpf.body.end}, *littleEndian);
    const auto ifdOffset = index.u32(tiff + 4);
    if (!ifdOffset)
        return std::nullopt;
    const std::size_t ifd = tiff + *ifdOffset;
    const auto entryCount = index.u16(ifd);
    if (!entryCount || *entryCount == 0)
        return std::nullopt;
    const auto entries = mpEntries(index, ifd, *entryCount);
    if (!entries || entries->images < 2)
        return std::nullopt;
    // Steps over the first 16-byte entry, the primary's. Within an entry the size sits at 4 and
    // the offset at 8.
    const std::size_t second = tiff + entries->offset + mpEntrySize;
    const auto size = index.u32(second + 4);
    const auto offset = index.u32(second + 8);
    // Sizes up to 4 are refused here, which lets secondaryImage index the first two and last two
    // bytes without a check of its own.
    if (!size || !offset || *size <= 4)
        return std::nullopt;
    // The image lies outside the MPF segment, so the reader's bounds say nothing about this range;
    // the caller must compare its end with the file size.
    const std::size_t begin = tiff + *offset;
    return ByteRange{begin, begin + *size};
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The last four bytes hold the value itself when it fits, as '0100' does, and otherwise its offset
// from the TIFF header.
void appendEntry(Bytes& out, std::uint16_t tag, std::uint16_t type, std::int64_t count,
                 std::array<std::uint8_t, 4> value) {
    append(out, be16(tag));
    append(out, be16(type));
    append(out, be32(count));
    append(out, value);
}

void appendMPEntry(Bytes& out, std::array<std::uint8_t, 4> attributes, std::int64_t size,
                   std::int64_t offset) {
    append(out, attributes);
    append(out, be32(size));
    append(out, be32(offset));
    append(out, std::array<std::uint8_t, 4>{0, 0, 0, 0});  // no dependent images
}

// The APP2 MPF index of a primary of `primarySize` bytes, followed by a gain map of
// `gainMapSize` bytes that starts `gainMapOffset` bytes after the TIFF header.
Bytes mpfSegment(std::int64_t primarySize, std::int64_t gainMapSize, std::int64_t gainMapOffset) {
    Bytes segment{0xFF, app2};
    segment.reserve(mpfSegmentSize);
    // The length field counts itself but not the two marker bytes, hence 88.
    append(segment, be16(mpfSegmentSize - 2));
    append(segment, mpfSignature);
    // "MM" declares big-endian order, which is what be16 and be32 produce.
    append(segment, std::array<std::uint8_t, 4>{'M', 'M', 0, 42});
    // The directory starts right after the 8-byte TIFF header.
    append(segment, be32(8));
    append(segment, be16(3));
    appendEntry(segment, 0xB000, 7, 4, {'0', '1', '0', '0'});
    appendEntry(segment, 0xB001, 4, 1, be32(2));
    // The two entries take 32 bytes, too many to store inline. They start at 8 + 2 + 36 + 4 = 50
    // from the TIFF header, so adding a directory entry would move them.
    appendEntry(segment, mpEntryTag, 7, 2 * mpEntrySize, be32(50));
    append(segment, be32(0));
    // The primary begins the file and is listed with offset 0; only the gain map's offset counts
    // from the TIFF header.
    appendMPEntry(segment, {0x00, 0x03, 0x00, 0x00}, primarySize, 0);
    appendMPEntry(segment, {0, 0, 0, 0}, gainMapSize, gainMapOffset);
    assert(segment.size() == mpfSegmentSize);
    return segment;
}

}  // namespace

std::optional<std::vector<Segment>> segments(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return std::nullopt;
    std::vector<Segment> found;
    std::size_t p = 2;
    while (true) {
        // Four bytes are needed for marker and length, and this also applies to the start-of-scan
        // itself.
        if (p + 4 > jpeg.size() || jpeg[p] != 0xFF)
            return std::nullopt;
        const std::uint8_t marker = jpeg[p + 1];
        if (marker == startOfScan)
            return found;
        const std::size_t length = std::size_t{jpeg[p + 2]} << 8 | jpeg[p + 3];
        if (length < 2 || p + 2 + length > jpeg.size())
            return std::nullopt;
        // The length includes its own two bytes: with a length of 16 the body is 14 bytes and the
        // next segment starts 18 bytes after this one. As the length is at least 2, each round
        // advances.
        found.push_back({marker, p, {p + 4, p + 2 + length}});
        p += 2 + length;
    }
}

std::optional<Bytes> secondaryImage(std::span<const std::uint8_t> jpeg) {
    const auto found = segments(jpeg);
    if (!found)
        return std::nullopt;
    const auto mpf = std::find_if(found->begin(), found->end(), [&](const Segment& segment) {
        return segment.marker == app2 && startsWith(jpeg, segment.body, mpfSignature);
    });
    if (mpf == found->end())
        return std::nullopt;
    const auto range = secondImageRange(jpeg, *mpf);
    // Must precede subspan, whose behaviour is undefined for a range beyond the span.
    if (!range || range->end > jpeg.size())
        return std::nullopt;
    const auto image = jpeg.subspan(range->begin, range->size());
    if (image[0] != 0xFF || image[1] != 0xD8 || image[image.size() - 2] != 0xFF ||
        image[image.size() - 1] != 0xD9)
        return std::nullopt;
    return Bytes(image.begin(), image.end());
}

std::optional<Bytes> attaching(std::span<const std::uint8_t> gainMap,
                               std::span<const std::uint8_t> primary) {
    const auto found = segments(primary);
    if (!found || found->empty())
        return std::nullopt;
    const Segment& jfif = found->front();
    if (jfif.marker != app0 || jfif.start != 2 || !startsWith(primary, jfif.body, jfifSignature))
        return std::nullopt;
    // A length that does not fit its field would be written wrapped and break the file.
    const std::size_t app0Length = jfif.body.size() + 6;
    // The index lists the primary at its final size, so the 94 added bytes count as part of it.
    const std::size_t primarySize = primary.size() + addedBytes;
    constexpr std::size_t max32 = std::numeric_limits<std::uint32_t>::max();
    if (app0Length > 0xFFFF || primarySize > max32 || gainMap.size() > max32)
        return std::nullopt;
    // The TIFF header follows the start-of-image, the new APP0, the APP2 marker and length
    // and "MPF\0"; MPF offsets count from there.
    const std::size_t tiffHeader = 2 + (2 + app0Length) + 8;

    // A usual 14-byte JFIF body gives an APP0 length of 20 and a TIFF header at 2 + 22 + 8 = 32.
    // The bytes must be appended in exactly this order for that position to hold.
    Bytes out{0xFF, 0xD8, 0xFF, app0};
    out.reserve(primarySize + gainMap.size());
    append(out, be16(app0Length));
    append(out, primary.subspan(jfif.body.begin, jfif.body.size()));
    append(out, std::array<std::uint8_t, 4>{'A', 'M', 'P', 'F'});
    // The gain map starts where the enlarged primary ends, so its distance from the TIFF header is
    // the primary's size less the header's position.
    append(out, mpfSegment(static_cast<std::int64_t>(primarySize),
                           static_cast<std::int64_t>(gainMap.size()),
                           static_cast<std::int64_t>(primarySize - tiffHeader)));
    // Resumes right after the old APP0. Since the new index precedes everything copied here, it is
    // the first MPF segment that secondaryImage meets.
    append(out, primary.subspan(jfif.body.end));
    append(out, gainMap);
    return out;
}

std::array<std::uint8_t, 4> be32(std::int64_t value) {
    // The conversion to unsigned keeps the value modulo 2^32. attaching checks its sizes
    // beforehand, so nothing is cut off there.
    const auto low = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(low >> 24), static_cast<std::uint8_t>(low >> 16),
            static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(low)};
}

}  // namespace veltrin::GainMapJPEG
