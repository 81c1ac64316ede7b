/*
 * Turns raw bytes into numbers and directory entries, with the byte order fixed when the object is
 * made. The lookups all go through read, which checks the bounds, so a bad offset found in the
 * data ends as an empty optional. A rational is found in two steps: entry locates the tag, then
 * two more reads follow the offset it holds.
 */
#include "VeltrinCore/containers/TIFFBytes.h"

#include <cstring>

namespace veltrin {

namespace {

constexpr std::uint16_t rationalType = 5;
constexpr std::uint16_t signedRationalType = 10;

}  // namespace

std::optional<TIFFBytes> TIFFBytes::ordered(std::span<const std::uint8_t> data, std::size_t at) {
    if (data.size() < at + 2 || data[at] != data[at + 1])
        return std::nullopt;
    if (data[at] != 'I' && data[at] != 'M')
        return std::nullopt;
    return TIFFBytes(data, data[at] == 'I');
}

std::optional<TIFFBytes> TIFFBytes::exif(std::span<const std::uint8_t> data) {
    if (data.size() >= 6 && std::memcmp(data.data(), "Exif\0\0", 6) == 0)
        data = data.subspan(6);
    auto tiff = ordered(data, 0);
    // An empty optional never equals 42u, so a stream too short for the number is turned away here
    // too.
    if (!tiff || tiff->read(2, 2) != 42u)
        return std::nullopt;
    return tiff;
}

std::optional<std::uint32_t> TIFFBytes::read(std::uint64_t at, int size) const {
    // Subtracting after the first test avoids at + size, which could wrap for a huge offset and
    // pass.
    if (at > data_.size() || data_.size() - at < static_cast<std::uint64_t>(size))
        return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        // The bytes 01 02 read with size 2 give 0x0201 in little-endian order and 0x0102 in
        // big-endian order.
        int shift = little_ ? 8 * i : 8 * (size - 1 - i);
        value |= std::uint32_t(data_[at + static_cast<std::size_t>(i)]) << shift;
    }
    return value;
}

std::optional<TIFFBytes::Entry> TIFFBytes::entry(std::uint64_t directory, std::uint16_t tag) const {
    auto count = read(directory, 2);
    // An unreadable count skips the loop and so reads as "no such tag".
    for (std::uint32_t i = 0; count && i < *count; ++i) {
        // Entries of 12 bytes follow the 2-byte count: for a directory at 8, entry 1 starts at 22.
        const std::uint64_t at = directory + 2 + 12 * std::uint64_t(i);
        auto found = read(at, 2);
        auto type = read(at + 2, 2);
        auto values = read(at + 4, 4);
        auto value = read(at + 8, 4);
        if (!found || !type || !values || !value)
            return std::nullopt;
        if (*found == tag)
            return Entry{at, static_cast<std::uint16_t>(*type), *values, *value};
    }
    return std::nullopt;
}

std::optional<double> TIFFBytes::rational(std::uint64_t directory, std::uint16_t tag) const {
    auto found = entry(directory, tag);
    if (!found || found->count < 1 ||
        (found->type != rationalType && found->type != signedRationalType))
        return std::nullopt;
    // Two 4-byte numbers do not fit in the 4-byte value field, so that field holds their offset.
    auto numerator = read(found->value, 4);
    auto denominator = read(std::uint64_t(found->value) + 4, 4);
    if (!numerator || !denominator || *denominator == 0)
        return std::nullopt;
    // The cast restores the sign: 0xFFFFFFFF over 2 is -0.5 here, but a huge positive number if
    // left unsigned.
    if (found->type == signedRationalType)
        return double(std::int32_t(*numerator)) / double(std::int32_t(*denominator));
    return double(*numerator) / double(*denominator);
}

}  // namespace veltrin
