/*
 * Undoes ASCII85 and ASCIIHex wrapping in memory. decode() runs the filters one after the other,
 * each on the previous one's output, and gives up at the first that fails. Both decoders skip
 * white space, stop at their end mark or at the end of the data, and return nothing for a byte
 * outside their alphabet.
 */
#include "VeltrinCore/pdf/PDFStreamWrappers.h"

namespace veltrin::PDFStreamWrappers {

namespace {

using Bytes = std::vector<std::uint8_t>;

bool isWhite(std::uint8_t byte) {
    return byte == 0x00 || byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D ||
           byte == 0x20;
}

// Appends the first `count` bytes of a group's value, most significant first.
void appendGroup(Bytes& out, std::uint32_t value, int count) {
    // For the value 0x4D616E00 and a count of 3, the shifts 24, 16 and 8 give 4D, 61, 6E.
    for (int k = 0; k < count; ++k)
        out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * k)));
}

// The value of five base-85 digits; nothing above 2^32 − 1.
std::optional<std::uint32_t> groupValue(const std::uint8_t (&digits)[5]) {
    // Five digits of 84 make 4,437,053,124, which is more than 32 bits hold, so the sum needs 64
    // bits for the range check to work.
    std::uint64_t value = 0;
    for (auto digit : digits)
        value = value * 85 + digit;
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::size_t afterOpeningBracket(std::span<const std::uint8_t> data) {
    std::size_t at = 0;
    while (at < data.size() && isWhite(data[at]))
        ++at;
    // The "<~" has to be skipped: "<" is also a valid digit, and the "~" would end the data right
    // after it.
    if (at + 1 < data.size() && data[at] == '<' && data[at + 1] == '~')
        return at + 2;
    return 0;
}

std::optional<Bytes> ascii85(std::span<const std::uint8_t> data) {
    Bytes out;
    std::uint8_t digits[5] = {};
    int count = 0;
    for (std::size_t at = afterOpeningBracket(data); at < data.size(); ++at) {
        auto byte = data[at];
        if (isWhite(byte))
            continue;
        if (byte == '~')
            break;
        if (byte == 'z' && count == 0) {
            appendGroup(out, 0, 4);
            continue;
        }
        if (byte < '!' || byte > 'u')
            return std::nullopt;  // "z" inside a group too
        digits[count++] = byte - '!';
        if (count < 5)
            continue;
        auto value = groupValue(digits);
        if (!value)
            return std::nullopt;
        appendGroup(out, *value, 4);
        count = 0;
    }
    // A single leftover digit has only 85 values and cannot carry a whole byte.
    if (count == 1)
        return std::nullopt;
    if (count > 1) {
        // Padding with the highest digit makes up for what the encoder cut off. The byte 4D is
        // written as digits 24 and 63; padded with 84 they give 1,292,118,999, whose top byte is
        // 4D, while padding with 0 would give 4C.
        for (int k = count; k < 5; ++k)
            digits[k] = 84;
        std::uint32_t value = 0;  // wraps like the 32-bit arithmetic encoders use
        for (auto digit : digits)
            value = value * 85 + digit;
        appendGroup(out, value, count - 1);
    }
    return out;
}

std::optional<int> hexDigit(std::uint8_t byte) {
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    return std::nullopt;
}

std::optional<Bytes> asciiHex(std::span<const std::uint8_t> data) {
    Bytes out;
    int high = -1;  // the first digit of a pair, while one waits
    for (auto byte : data) {
        if (isWhite(byte))
            continue;
        if (byte == '>')
            break;
        auto digit = hexDigit(byte);
        if (!digit)
            return std::nullopt;
        if (high < 0) {
            high = *digit;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(high << 4 | *digit));
        high = -1;
    }
    // An odd last digit counts as followed by 0, so "7>" gives the byte 70.
    if (high >= 0)
        out.push_back(static_cast<std::uint8_t>(high << 4));
    return out;
}

}  // namespace

const std::set<std::string>& supported() {
    // These names must match the branches in decode(), which returns nothing for a name it has no
    // branch for.
    static const std::set<std::string> names{"/ASCII85Decode", "/A85", "/ASCIIHexDecode", "/AHx"};
    return names;
}

std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> data,
                                                const std::vector<std::string>& filters) {
    Bytes current(data.begin(), data.end());
    for (const auto& filter : filters) {
        // Stays empty for an unknown filter, so the check below covers that case and a failed
        // decoder alike.
        std::optional<Bytes> next;
        if (filter == "/ASCII85Decode" || filter == "/A85")
            next = ascii85(current);
        else if (filter == "/ASCIIHexDecode" || filter == "/AHx")
            next = asciiHex(current);
        if (!next)
            return std::nullopt;
        current = std::move(*next);
    }
    return current;
}

}  // namespace veltrin::PDFStreamWrappers
