#pragma once

#include <cstdint>
#include <span>

namespace veltrin::PNGProfileSize {

// Real ICC profiles stay well below this (4 MiB); a larger one is no profile but a way to make
// every decoder of the file inflate it into memory.
inline constexpr std::uint64_t largestProfileBytes = 4'194'304;

// Whether the PNG's embedded ICC profile (its iCCP chunk) inflates to more than `limit` bytes.
// Inflates at most `limit` + 1 bytes, in small pieces, so the answer costs no more memory than
// a real profile would. `png` may be only the file's start: the profile comes before the pixels.
// False for bytes without the PNG signature or without an iCCP chunk before the first IDAT;
// chunks that run past the end stop the walk.
bool exceeds(std::span<const std::uint8_t> png, std::uint64_t limit = largestProfileBytes);

}  // namespace veltrin::PNGProfileSize
