#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace veltrin {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

// The same for a file's whole content, read in pieces; throws SystemError when it cannot be read.
std::string fileSHA256Hex(const std::filesystem::path& file);

// The same for what remains to be read from an open descriptor, read in pieces of at most
// 1 MiB; the descriptor stays open. Throws SystemError naming `name` when a read fails.
std::string descriptorSHA256Hex(int descriptor, const std::filesystem::path& name);

}  // namespace veltrin
