#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltrin {

// A 128-bit identifier of a job or a staging file.
class UUID {
  public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr explicit UUID(Bytes bytes) : bytes_(bytes) {}
    // The version 4 identifier made of 16 random bytes: their version and variant bits set, the
    // rest kept. The randomness is the caller's (the platform's randomUUID()), so the core stays
    // free of the system's random source and a test may pass fixed bytes.
    static UUID version4(Bytes random);
    // The identifier the standard text form spells, in either letter case; nothing otherwise.
    static std::optional<UUID> fromString(std::string_view text);

    // The standard form: 36 characters, upper-case hexadecimal digits in groups of 8-4-4-4-12
    // joined by hyphens.
    std::string string() const;
    const Bytes& bytes() const { return bytes_; }

    auto operator<=>(const UUID&) const = default;

  private:
    Bytes bytes_;
};

}  // namespace veltrin

template <>
struct std::hash<veltrin::UUID> {
    std::size_t operator()(const veltrin::UUID& id) const noexcept {
        std::size_t value = 0;
        for (auto byte : id.bytes())
            value = value * 131 + byte;
        return value;
    }
};
