/*
 * Turns untrimmed bytes into bounded integers, four-character codes and box headers, and builds
 * two item walks on top of them. uint makes the bounds check that byte, fourCC and box rely on, so
 * a read outside the data comes back as nothing. itemTypes steps from box to box by each header's
 * end, while itemsPastEnd runs a FieldCursor through packed fields whose widths the box itself
 * declares. The reader holds only a span, so calls share no changing state and may come in any
 * order.
 */
#include "VeltrinCore/containers/BoxReader.h"

#include <limits>

namespace veltrin {

namespace {

// The reads of one "iloc" box in order; the first field that cannot be read ends the box.
class FieldCursor {
  public:
    FieldCursor(const BoxReader& reader, std::int64_t at) : reader_(reader), at_(at) {}

    // The position moves on even when the read fails, so a caller must check every result before
    // using later fields. A size of 0 yields 0 and leaves the position alone, which is how absent
    // optional fields are handled.
    std::optional<std::uint64_t> next(int size) {
        auto value = reader_.uint(at_, size);
        at_ += size;
        return value;
    }

  private:
    const BoxReader& reader_;
    std::int64_t at_;
};

// Tests by subtraction because the sum itself would wrap round to a small number.
bool addOverflows(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b;
}

bool extentPastEnd(std::uint64_t base, std::uint64_t offset, std::uint64_t length,
                   std::uint64_t fileSize) {
    if (addOverflows(base, offset))
        return true;
    std::uint64_t start = base + offset;
    // An extent of length 0 has no end to test, so only its start counts, and a start exactly at
    // the end of the file is still inside.
    if (length == 0)
        return start > fileSize;
    return addOverflows(start, length) || start + length > fileSize;
}

}  // namespace

std::optional<std::uint64_t> BoxReader::uint(std::int64_t at, int size) const {
    if (size < 0 || size > 8)
        return std::nullopt;
    // This comes before the offset check, so a zero-width field reads as 0 even at the very end of
    // the data.
    if (size == 0)
        return 0;
    // Subtracting from the data size keeps a huge offset from overflowing, as at + size could.
    if (at < 0 || at > this->size() - size)
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | data_[static_cast<std::size_t>(at + i)];
    return value;
}

std::optional<std::uint8_t> BoxReader::byte(std::int64_t at) const {
    auto value = uint(at, 1);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::string> BoxReader::fourCC(std::int64_t at) const {
    if (!uint(at, 4))
        return std::nullopt;
    std::string code;
    for (int i = 0; i < 4; ++i) {
        auto c = data_[static_cast<std::size_t>(at + i)];
        if (c < 0x80) {
            code += static_cast<char>(c);
        } else {
            // Latin-1 bytes from 0x80 up become two UTF-8 bytes: 0xA9 gives 0xC2 0xA9.
            code += static_cast<char>(0xC0 | (c >> 6));
            code += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return code;
}

std::optional<BoxReader::Box> BoxReader::box(std::int64_t at, std::int64_t rangeEnd) const {
    if (rangeEnd - at < 8)
        return std::nullopt;
    auto size32 = uint(at, 4);
    auto type = fourCC(at + 4);
    if (!size32 || !type)
        return std::nullopt;
    Box box{*type, at, at + 8, 0};
    std::uint64_t size = *size32;
    if (size == 1) {
        auto large = uint(at + 8, 8);
        // A 64-bit size counts its own 16-byte header, so less is invalid. The upper limit keeps
        // the signed sum for the box's end from overflowing.
        if (!large || *large < 16 || *large >= (std::uint64_t{1} << 62))
            return std::nullopt;
        size = *large;
        box.payload = at + 16;
    } else if (size == 0) {
        size = static_cast<std::uint64_t>(rangeEnd - at);
    }
    // Sizes 2 to 7 cannot hold the header. Because an accepted box spans at least 8 bytes, a walk
    // that continues at its end always moves forward.
    if (size < 8 || box.payload > rangeEnd)
        return std::nullopt;
    box.end = at + static_cast<std::int64_t>(size);
    return box;
}

std::map<std::uint32_t, std::string> BoxReader::itemTypes(std::int64_t begin,
                                                          std::int64_t end) const {
    std::map<std::uint32_t, std::string> types;
    auto version = byte(begin);
    if (!version)
        return types;
    // Skips the version and flags (4 bytes) and the entry count, 2 bytes wide in version 0 and 4
    // otherwise. The count is not used; the walk ends with the range or at an invalid header.
    std::int64_t at = begin + (*version == 0 ? 6 : 8);
    while (auto entry = box(at, end)) {
        auto entryVersion = byte(entry->payload);
        if (entry->type == "infe" && entryVersion && *entryVersion >= 2) {
            bool wide = *entryVersion >= 3;
            auto id = uint(entry->payload + 4, wide ? 4 : 2);
            // The type follows the 4 bytes of version and flags, the id and a 2-byte field: 4 + 2
            // + 2 = 8, or 10 with a 4-byte id.
            auto type = fourCC(entry->payload + (wide ? 10 : 8));
            if (id && type)
                types[static_cast<std::uint32_t>(*id)] = *type;
        }
        if (entry->end >= end)
            break;
        at = entry->end;
    }
    return types;
}

std::optional<std::vector<std::uint32_t>> BoxReader::itemsPastEnd(std::int64_t begin,
                                                                  std::uint64_t fileSize) const {
    FieldCursor cursor(*this, begin);
    auto version = cursor.next(1);
    auto flags = cursor.next(3);
    auto sizes = cursor.next(1);
    auto moreSizes = cursor.next(1);
    if (!version || *version > 2 || !flags || !sizes || !moreSizes)
        return std::nullopt;
    // Each nibble is a field width in bytes: 0x44 means 4-byte offsets and 4-byte lengths. A width
    // above 8 makes uint fail, and with it the whole box.
    int offsetSize = static_cast<int>(*sizes >> 4), lengthSize = static_cast<int>(*sizes & 15);
    int baseOffsetSize = static_cast<int>(*moreSizes >> 4);
    int indexSize = *version == 0 ? 0 : static_cast<int>(*moreSizes & 15);
    int idSize = *version == 2 ? 4 : 2;
    auto itemCount = cursor.next(idSize);
    if (!itemCount)
        return std::nullopt;
    std::vector<std::uint32_t> past;
    for (std::uint64_t item = 0; item < *itemCount; ++item) {
        auto id = cursor.next(idSize);
        auto method = *version == 0 ? std::optional<std::uint64_t>(0) : cursor.next(2);
        auto reference = cursor.next(2);
        auto base = cursor.next(baseOffsetSize);
        auto extentCount = cursor.next(2);
        if (!id || !method || !reference || !base || !extentCount)
            return std::nullopt;
        // Only construction method 0 with data reference 0 counts from the start of this file.
        // Extents of other items are still read below, to keep the cursor aligned with the next
        // item.
        bool inThisFile = (*method & 15) == 0 && *reference == 0;
        bool isPast = false;
        for (std::uint64_t extent = 0; extent < *extentCount; ++extent) {
            auto index = cursor.next(indexSize);
            auto offset = cursor.next(offsetSize);
            auto length = cursor.next(lengthSize);
            if (!index || !offset || !length)
                return std::nullopt;
            isPast = isPast || (inThisFile && extentPastEnd(*base, *offset, *length, fileSize));
        }
        if (isPast)
            past.push_back(static_cast<std::uint32_t>(*id));
    }
    return past;
}

}  // namespace veltrin
