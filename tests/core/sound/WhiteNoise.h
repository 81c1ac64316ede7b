#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltrin::testing {

// `count` samples of white noise at level 0.3, the same for the same `seed`.
inline std::vector<float> whiteNoise(std::size_t count, std::uint32_t seed) {
    std::vector<float> samples(count);
    for (auto& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = 0.6f * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.3f;
    }
    return samples;
}

}  // namespace veltrin::testing
