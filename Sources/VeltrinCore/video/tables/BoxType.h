#pragma once

#include <cstdint>
#include <string_view>

namespace veltrin {

// A box type such as "moov" as the big-endian number a movie file stores.
constexpr std::uint32_t boxType(std::string_view name) {
    return std::uint32_t(static_cast<unsigned char>(name[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(name[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(name[2])) << 8 |
           static_cast<unsigned char>(name[3]);
}

}  // namespace veltrin
