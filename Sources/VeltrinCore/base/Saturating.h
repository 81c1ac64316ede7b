#pragma once

#include <cstdint>
#include <limits>

// Sums and products of counts read from untrusted bytes that stop at the largest value instead
// of wrapping round: a claim that overflows is larger than any file.
namespace veltrin::saturating {

inline constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

inline std::uint64_t product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t result = 0;
    return __builtin_mul_overflow(a, b, &result) ? most : result;
}

inline std::uint64_t sum(std::uint64_t a, std::uint64_t b) {
    std::uint64_t result = 0;
    return __builtin_add_overflow(a, b, &result) ? most : result;
}

}  // namespace veltrin::saturating
