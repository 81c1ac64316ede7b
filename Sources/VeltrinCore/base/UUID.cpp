/*
 * Builds, reads and writes 16-byte identifiers. Reading accepts either letter case but writing
 * uses upper case, so lower-case text comes back changed in case only.
 */
#include "VeltrinCore/base/UUID.h"

#include <charconv>

namespace veltrin {

namespace {

bool isHyphenPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

}  // namespace

UUID UUID::version4(Bytes bytes) {
    // Keeps the low four bits and sets the high ones to 4: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes{};
    std::size_t byte = 0;
    for (std::size_t index = 0; index < text.size();) {
        if (isHyphenPosition(index)) {
            if (text[index] != '-')
                return std::nullopt;
            ++index;
            continue;
        }
        unsigned value = 0;
        auto [end, error] =
            std::from_chars(text.data() + index, text.data() + index + 2, value, 16);
        // std::from_chars stops at a bad second digit without an error: "4G" reads as 4, and only
        // the end position shows it.
        if (error != std::errc() || end != text.data() + index + 2)
            return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(value);
        index += 2;
    }
    return UUID(bytes);
}

std::string UUID::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t index = 0; index < bytes_.size(); ++index) {
        // Hyphens before these bytes land at text positions 8, 13, 18 and 23, where fromString
        // expects them.
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text += '-';
        text += digits[bytes_[index] >> 4];
        text += digits[bytes_[index] & 0x0F];
    }
    return text;
}

}  // namespace veltrin
