/*
 * Computes the SHA-256 of an ELF program with its GNU build id zeroed, so that files differing
 * only in that id share a digest. codeDigest checks the header, walks the program headers and
 * passes each note segment to zeroBuildId, which clears the id in a copy; that copy is hashed
 * last. Any table, segment or note that reaches outside its bounds gives no digest.
 */
#include "VeltrinCore/video/X264Pin.h"

#include <cstring>
#include <vector>

#include "VeltrinCore/base/SHA256.h"

namespace veltrin::X264Pin {

namespace {

constexpr std::uint32_t noteSegment = 4;  // PT_NOTE
constexpr std::uint32_t buildIdNote = 3;  // NT_GNU_BUILD_ID
constexpr std::size_t headerBytes = 64;
constexpr std::size_t programHeaderBytes = 56;

// Reads from the highest byte down, so 34 12 gives 0x1234. It checks no bounds; callers do that
// first.
std::uint64_t little(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// Subtracting instead of adding keeps huge values from wrapping, and the first test keeps the
// difference from going below zero.
bool fits(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t size) {
    return at <= bytes.size() && size <= bytes.size() - at;
}

bool isELF64(std::span<const std::uint8_t> bytes) {
    // The final 2 and 1 mean 64-bit and little-endian, the byte order that little assumes.
    static constexpr std::uint8_t magic[] = {0x7F, 'E', 'L', 'F', 2, 1};
    return bytes.size() >= headerBytes && std::memcmp(bytes.data(), magic, sizeof magic) == 0;
}

std::uint64_t aligned(std::uint64_t size, std::uint64_t alignment) {
    // Rounds up to a multiple: 13 with alignment 4 gives 16.
    return (size + alignment - 1) / alignment * alignment;
}

// Zeroes the build-id description among the notes of [at, at + size); false when a note
// does not fit.
bool zeroBuildId(std::vector<std::uint8_t>& file, std::uint64_t at, std::uint64_t size,
                 std::uint64_t alignment) {
    std::span<const std::uint8_t> bytes(file);
    auto end = at + size;
    // A note starts with three 4-byte fields: name size, description size and type. Fewer than 12
    // bytes left end the walk without failure.
    while (at + 12 <= end) {
        auto nameSize = little(bytes, at, 4);
        auto descriptionSize = little(bytes, at + 4, 4);
        auto description = at + aligned(12 + nameSize, alignment);
        if (description > end || !fits(bytes, description, descriptionSize) ||
            description + descriptionSize > end)
            return false;
        if (little(bytes, at + 8, 4) == buildIdNote && nameSize == 4 &&
            std::memcmp(&file[at + 12], "GNU", 4) == 0)
            std::memset(&file[description], 0, descriptionSize);
        at = description + aligned(descriptionSize, alignment);
    }
    return true;
}

}  // namespace

std::optional<std::string> codeDigest(std::span<const std::uint8_t> bytes) {
    if (!isELF64(bytes))
        return std::nullopt;
    std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
    // Offsets 32, 54 and 56 hold the program header table's position, entry size and entry count.
    auto table = little(bytes, 32, 8);
    auto entrySize = little(bytes, 54, 2);
    auto count = little(bytes, 56, 2);
    // Both factors are 16-bit fields, so their product cannot overflow.
    if (entrySize < programHeaderBytes || !fits(bytes, table, entrySize * count))
        return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto header = table + i * entrySize;
        if (little(bytes, header, 4) != noteSegment)
            continue;
        auto offset = little(bytes, header + 8, 8);
        auto size = little(bytes, header + 32, 8);
        // Every alignment but 8 counts as 4, even 0, which would otherwise make aligned divide by
        // zero.
        auto alignment = little(bytes, header + 48, 8) == 8 ? 8 : 4;
        if (!fits(bytes, offset, size) || !zeroBuildId(file, offset, size, alignment))
            return std::nullopt;
    }
    return sha256Hex(file);
}

}  // namespace veltrin::X264Pin
