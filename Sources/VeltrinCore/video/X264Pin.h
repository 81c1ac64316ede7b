#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// How the one encoder build that video copies are made with is recognised. Debian ships x264
// as a thin program over its library, so both are pinned (the pins are taken by the build
// from the files it ships, see the worker's encoder lookup). Pure; safe from any thread.
namespace veltrin::X264Pin {

// The version line of the pinned build, for information.
inline constexpr const char* versionLine = "x264 0.164.3095 baee400";

// The code digest of a 64-bit little-endian ELF file: the lower-case hexadecimal SHA-256 of
// the whole file with the description of its GNU build-id note set to zero, so two builds that
// differ only in their build id have the same digest. Nothing for any other or malformed file
// (a header, program header or note that does not fit in the bytes).
std::optional<std::string> codeDigest(std::span<const std::uint8_t> bytes);

}  // namespace veltrin::X264Pin
